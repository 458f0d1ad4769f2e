#include "src/platform/directory_reader.h"

#include <windows.h>

#include <string>
#include <unordered_map>

namespace tovalin {

namespace {

// The names the rest of the program holds are QFile::encodeName's bytes,
// which on Windows are the ANSI code page (UTF-8 under the manifest's
// activeCodePage); the system is asked in UTF-16.
std::wstring widen(const char* bytes, int length = -1) {
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes, length, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes, length, out.data(), n);
    if (length < 0) out.resize(static_cast<size_t>(n - 1));  // the counted terminator
    return out;
}

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

qint64 toMs(FILETIME t) {
    // 100 ns ticks since 1601-01-01; rounded down for times before 1970 too.
    const qint64 ticks = static_cast<qint64>((static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    const qint64 since1970 = ticks - 116444736000000000LL;
    return since1970 / 10000 - (since1970 % 10000 < 0 ? 1 : 0);
}

DirectoryError errorOf(DWORD code) {
    using Kind = DirectoryError::Kind;
    const int systemCode = static_cast<int>(code);
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return DirectoryError{Kind::notFound, systemCode};
    case ERROR_DIRECTORY: return DirectoryError{Kind::notAFolder, systemCode};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return DirectoryError{Kind::accessDenied, systemCode};
    default: return DirectoryError{Kind::other, systemCode};
    }
}

// Symbolic links and junctions are followed only through stat() (and the
// walk's visited set); other reparse points (cloud placeholders,
// deduplicated files) are ordinary files and folders to everyone else.
bool isLink(const WIN32_FIND_DATAW& d) {
    return (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (d.dwReserved0 == IO_REPARSE_TAG_SYMLINK || d.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

EntryType typeOf(const WIN32_FIND_DATAW& d) {
    if (isLink(d)) return EntryType::link;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::folder;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryType::other;
    return EntryType::file;
}

FileStat statOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME written, FILETIME created) {
    FileStat out;
    out.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.regular = !out.folder && !(attributes & FILE_ATTRIBUTE_DEVICE);
    out.size = out.regular ? static_cast<qint64>((static_cast<quint64>(sizeHigh) << 32) | sizeLow) : 0;
    out.mtimeMs = toMs(written);
    out.ctimeMs = toMs(created);
    return out;
}

// Opens what `path` names with links followed, for its attributes only.
HANDLE openForAttributes(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

struct DirectoryReader::Handle {
    HANDLE find = INVALID_HANDLE_VALUE;
    std::wstring folder;  // ends with a separator
    WIN32_FIND_DATAW data{};
    bool pending = false;  // `data` holds the first entry, not yet handed out
    std::string name;      // the current entry's bytes
    // What the listing already said about entries that are not links, so
    // that stat() needs no system call for them (the large fetch's point).
    std::unordered_map<std::string, FileStat> listed;
    ~Handle() {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }
};

DirectoryReader::DirectoryReader(std::unique_ptr<Handle> handle, FolderId id) : _handle(std::move(handle)), _id(id) {}

DirectoryReader::~DirectoryReader() = default;

std::unique_ptr<DirectoryReader> DirectoryReader::open(const QByteArray& nativePath, DirectoryError* why) {
    auto fail = [why](DWORD code) -> std::unique_ptr<DirectoryReader> {
        if (why) *why = errorOf(code);
        return nullptr;
    };
    std::wstring folder = widen(nativePath.constData(), static_cast<int>(nativePath.size()));
    if (folder.empty()) return fail(ERROR_PATH_NOT_FOUND);
    // The folder itself, links followed: what it really is, and its file ID.
    const HANDLE self = openForAttributes(folder);
    if (self == INVALID_HANDLE_VALUE) return fail(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(self, &info);
    const DWORD infoError = GetLastError();
    CloseHandle(self);
    if (!known) return fail(infoError);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(ERROR_DIRECTORY);

    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    auto handle = std::make_unique<Handle>();
    handle->folder = folder;
    handle->find = FindFirstFileExW((folder + L'*').c_str(), FindExInfoBasic, &handle->data, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (handle->find == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." entry and may be empty.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return fail(GetLastError());
    } else {
        handle->pending = true;
    }
    const FolderId id{info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return std::unique_ptr<DirectoryReader>(new DirectoryReader(std::move(handle), id));
}

bool DirectoryReader::next(Entry& entry) {
    if (_error || _handle->find == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        if (_handle->pending) {
            _handle->pending = false;
        } else if (!FindNextFileW(_handle->find, &_handle->data)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES) _error = errorOf(code);
            return false;
        }
        const WIN32_FIND_DATAW& d = _handle->data;
        const wchar_t* n = d.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
        _handle->name = narrow(n);
        if (_handle->name.empty()) continue;  // not representable: it could not be opened again either
        if (!isLink(d))
            _handle->listed[_handle->name] =
                statOf(d.dwFileAttributes, d.nFileSizeHigh, d.nFileSizeLow, d.ftLastWriteTime, d.ftCreationTime);
        entry.name = _handle->name.c_str();
        entry.type = typeOf(d);
        return true;
    }
}

std::optional<FileStat> DirectoryReader::stat(const char* name) const {
    if (const auto it = _handle->listed.find(name); it != _handle->listed.end()) return it->second;
    const HANDLE file = openForAttributes(_handle->folder + widen(name));
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known) return std::nullopt;
    return statOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime,
                  info.ftCreationTime);
}

}  // namespace tovalin

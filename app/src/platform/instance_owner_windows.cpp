#include "instance_channel.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

namespace tovalin {

namespace {

struct HandleCloser {
    void operator()(void* h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The token's user, and the owner it gives new objects (the Administrators
// group for an elevated administrator).
std::vector<char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<char> out(size);
    if (size == 0 || !GetTokenInformation(token, what, out.data(), size, &size)) return {};
    return out;
}

OwnedHandle openForSecurity(const std::wstring& name) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link planted in place of the object is
    // judged itself, not followed.
    const HANDLE h = CreateFileW(name.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
    return OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace

bool ownedByCurrentUser(const QString& path) {
    // A folder or file by its path; the instance channel's name is a named
    // pipe, which QLocalServer puts under \\.\pipe\.
    std::wstring name = path.toStdWString();
    OwnedHandle object = openForSecurity(name);
    if (!object && !path.startsWith(QLatin1String("\\\\.\\pipe\\")))
        object = openForSecurity(L"\\\\.\\pipe\\" + name);
    if (!object) return false;

    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    std::unique_ptr<void, decltype(&LocalFree)> freeDescriptor(descriptor, &LocalFree);

    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
    const OwnedHandle token(rawToken);
    const std::vector<char> user = tokenInformation(token.get(), TokenUser);
    const std::vector<char> defaultOwner = tokenInformation(token.get(), TokenOwner);
    if (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) return true;
    return !defaultOwner.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner);
}

}  // namespace tovalin

#pragma once

// Media files made at test time with ffmpeg, shared by the player, music and
// video tests (header-only, so that each test program can include it).

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace tovalin::test {

inline bool haveFfmpeg() {
    static const bool have = [] {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-version")});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return have;
}

// Runs ffmpeg with `args` writing `dir/name`; the path, or none on failure.
inline std::optional<QString> ffmpeg(const QString& dir, const QString& name, QStringList args) {
    const QString path = QDir(dir).filePath(name);
    args.prepend(QStringLiteral("-nostdin"));
    args.prepend(QStringLiteral("error"));
    args.prepend(QStringLiteral("-loglevel"));
    args.prepend(QStringLiteral("-y"));
    args << path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return path;
}

// A sine tone; the container and codec follow the extension of `name`.
inline std::optional<QString> makeTone(const QString& dir, const QString& name, double seconds, int hz = 440) {
    return ffmpeg(dir, name,
                  {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(seconds)});
}

// A small H.264 video whose top half is red and bottom half blue, with a tone.
inline std::optional<QString> makeVideo(const QString& dir, const QString& name, double seconds, int width = 320,
                                        int height = 240) {
    const QString video = QStringLiteral(
                              "color=c=red:s=%1x%2:r=25:d=%3[top];color=c=blue:s=%1x%2:r=25:d=%3[bottom];"
                              "[top][bottom]vstack,scale=%1:%2")
                              .arg(width)
                              .arg(height / 2)
                              .arg(seconds);
    return ffmpeg(dir, name,
                  {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), video, QStringLiteral("-f"),
                   QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:v"),
                   QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                   QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")});
}

}  // namespace tovalin::test

// For the tests that draw real video: an X display with OpenGL (xvfb-run
// gives one) and ffmpeg to make the clips. Needs <QGuiApplication>.
#define TVL_SKIP_WITHOUT_GL_AND_FFMPEG()                                                           \
    do {                                                                                           \
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))                              \
            GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)";                 \
        if (!::tovalin::test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media"; \
    } while (0)

// Reads one hostile file the way the server does, in a process of its own, so a test can take the
// process's peak memory from the system (wait4) rather than from inside.
//
//   memory_probe picture FILE [MAX_PIXELS]   exit 0 decoded, 10 incomplete, 11 too large, 12 refused
//   memory_probe ini FILE MAX_BYTES          exit 0 read, 12 refused; the reason on stdout
#include "core/files/IniFile.h"
#include "core/pictures/PictureLoader.h"

#include <QString>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc < 3)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "picture") == 0) {
        TPictureLimits limits;
        if (argc > 3)
            limits.MaxPixels = std::atoll(argv[3]);
        try {
            const QImage picture = LoadPicture(file, limits);
            std::printf("%dx%d\n", picture.width(), picture.height());
            return 0;
        } catch (const TPictureIncomplete& e) {
            std::printf("%s\n", e.what());
            return 10;
        } catch (const TPictureTooLarge& e) {
            std::printf("%s\n", e.what());
            return 11;
        } catch (const TPictureError& e) {
            std::printf("%s\n", e.what());
            return 12;
        }
    }
    if (std::strcmp(argv[1], "ini") == 0 && argc > 3) {
        const TIniFile ini(file, std::atoll(argv[3]));
        const QString format = ini.ReadString(QStringLiteral("Main"), QStringLiteral("Format"), QString());
        const QString error = ini.ReadError();
        std::printf("%s\n", qUtf8Printable(error.isEmpty() ? format : error));
        return error.isEmpty() ? 0 : 12;
    }
    return 2;
}

#pragma once

// Reading picture files in the reader's tests: written into a temporary folder, loaded, and what came
// of it (a picture, or why not) as one value.

#include "BmpFiles.h"
#include "core/pictures/PictureLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace PictureLoading {

class PictureFileTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const BmpFiles::TBytes& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    QTemporaryDir m_dir;
};

enum class TOutcome { Decoded, Incomplete, TooLarge, Broken };

inline const char* Name(TOutcome outcome) {
    switch (outcome) {
    case TOutcome::Decoded:
        return "decoded";
    case TOutcome::Incomplete:
        return "incomplete";
    case TOutcome::TooLarge:
        return "too large";
    case TOutcome::Broken:
        break;
    }
    return "broken";
}

// What LoadPicture made of the file, with the picture or the message.
struct TResult {
    TOutcome Outcome = TOutcome::Broken;
    QImage Picture;
    std::string Message;
};

inline TResult Load(const QString& path, const TPictureLimits& limits = {}) {
    TResult result;
    try {
        result.Picture = LoadPicture(path, limits);
        result.Outcome = TOutcome::Decoded;
    } catch (const TPictureIncomplete& e) {
        result = {TOutcome::Incomplete, {}, e.what()};
    } catch (const TPictureTooLarge& e) {
        result = {TOutcome::TooLarge, {}, e.what()};
    } catch (const TPictureError& e) {
        result = {TOutcome::Broken, {}, e.what()};
    }
    return result;
}

} // namespace PictureLoading

/*
 * Tests how speaker pictures are stored in a podcast's pictures folder, as files named by the
 * speaker's UUID, a dash and an eight-character tag. The fixture creates a fresh podcast folder
 * for each test, writes source pictures beside it, and can place files directly with a chosen age.
 * The tests then set, list, remove and merge pictures and compare the folder's content. Nothing
 * but the files themselves records who has which picture, so names and modification times carry
 * all the state.
 */
#include <gtest/gtest.h>

#include "speakers/Picture.h"
#include "speakers/SpeakerImages.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

Image plainImage(int width, int height, bool alpha = false) {
    Image image{width, height, alpha, {}};
    // The cast comes first so that the product is computed in size_t and not in int.
    image.rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), {200, 40, 40, std::uint8_t(alpha ? 128 : 255)});
    return image;
}

class SpeakerImagesTest : public ::testing::Test {
protected:
    // Creates the podcast root but not the pictures folder, so storing has to cope with its
    // absence and listing has to take it for "no pictures".
    SpeakerImagesTest() : folder_(temp_.path() / "podcast") { fs::create_directories(folder_.root()); }

    // A picture file chosen by the user, outside the podcast.
    fs::path chosen(const std::string& name, const Image& image, Picture::Type type) {
        const auto file = temp_.path() / name;
        // The format follows type, not the name: "source" without any extension still has to be
        // readable.
        writeFileAtomically(file, Picture::encode(image, type, 0.9));
        return file;
    }

    std::vector<std::string> stored() const {
        std::vector<std::string> names;
        std::error_code error;
        // With the error code, a missing folder gives an empty list instead of an exception. The
        // names are sorted because directory order is unspecified.
        for (const auto& entry : fs::directory_iterator(folder_.speakerImagesDirectory(), error))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Places a file in the pictures folder with a given modification age.
    fs::path place(const std::string& name, std::chrono::seconds age = {}) {
        const auto file = folder_.speakerImagesDirectory() / name;
        writeFileAtomically(file, Picture::encode(plainImage(4, 4), Picture::Type::jpeg, 0.9));
        // The age is subtracted, so a larger age means an older file.
        fs::last_write_time(file, fs::last_write_time(file) - age);
        return file;
    }

    // Has to stay above folder_, whose constructor uses its path; members are initialized in the
    // order of declaration.
    TemporaryFolder temp_{"speaker-images-"};
    PodcastFolder folder_;
    Uuid ada_ = *Uuid::parse("0A0A0A0A-0000-4000-8000-000000000001");
    Uuid bob_ = *Uuid::parse("0B0B0B0B-0000-4000-8000-000000000002");
};

TEST_F(SpeakerImagesTest, StoredPicturesAreScaledAndTakeTheirFormatFromTransparency) {
    struct Case {
        const char* name;
        Image image;
        Picture::Type sourceType;
        int width, height;
        const char* extension;
    };
    // 2000 by 1500 shrinks so that the longer side is 1024, and 1500 * 1024 / 2000 gives 768.
    // Smaller pictures are not enlarged. Transparency alone decides the stored format: an opaque
    // PNG becomes a .jpg.
    const Case cases[] = {
        {"large photo", plainImage(2000, 1500), Picture::Type::jpeg, 1024, 768, ".jpg"},
        {"small picture", plainImage(300, 300), Picture::Type::jpeg, 300, 300, ".jpg"},
        {"transparent picture", plainImage(40, 20, true), Picture::Type::png, 40, 20, ".png"},
        {"opaque png", plainImage(40, 20), Picture::Type::png, 40, 20, ".jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case stores for the same speaker, so each one after the first also replaces a
        // picture, even across different extensions.
        const auto file = SpeakerImages::set(chosen("source", c.image, c.sourceType), ada_, folder_);

        EXPECT_EQ(file.parent_path(), folder_.speakerImagesDirectory());
        EXPECT_EQ(file.extension(), c.extension);
        const auto name = file.filename().string();
        EXPECT_EQ(name.substr(0, 37), ada_.text() + "-");
        // 36 characters of UUID and the dash make 37, then 8 for the tag and 4 for the extension
        // with its dot.
        EXPECT_EQ(name.size(), 37u + 8u + 4u);
        const auto decoded = Picture::decodeFile(file, 4096);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(SpeakerImages::url(ada_, folder_), file);
        EXPECT_EQ(stored().size(), 1u);  // the earlier picture is gone
    }
}

TEST_F(SpeakerImagesTest, WhatIsNotAPictureChangesNothing) {
    // A valid picture to begin with, so the test can show that a failed set leaves it in place.
    const auto first = SpeakerImages::set(chosen("face.png", plainImage(8, 8), Picture::Type::png), ada_, folder_);
    const auto text = temp_.path() / "notes.txt";
    writeFileAtomically(text, "hello");

    for (const auto& source : {text, temp_.path() / "missing.jpg"}) {
        try {
            SpeakerImages::set(source, ada_, folder_);
            FAIL() << "stored " << source;
        } catch (const SpeakerImageError& error) {
            // A text file and a missing file give the same error, which carries the file name
            // without its folder.
            EXPECT_EQ(error, SpeakerImageError::unreadable(source.filename().string()));
        }
    }
    EXPECT_EQ(
        std::string(SpeakerImageError::unreadable("notes.txt").what()),
        "\u201cnotes.txt\u201d is not an image Velmarin can read. Choose a JPEG, PNG, HEIC, or another image file.");
    EXPECT_EQ(SpeakerImages::url(ada_, folder_), first);
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(SpeakerImagesTest, ListingPicksTheNewestPictureAndIgnoresOtherFiles) {
    EXPECT_TRUE(SpeakerImages::all(folder_).empty());  // no folder yet

    place(ada_.text() + "-aaaaaaaa.jpg", std::chrono::seconds(100));
    // Newer than the first by 100 seconds, so it wins; the extension counts in upper case too.
    const auto newer = place(ada_.text() + "-bbbbbbbb.JPG");
    // The UUID in lower case still belongs to bob_.
    const auto lower = std::string("0b0b0b0b-0000-4000-8000-000000000002-cccccccc.png");
    const auto bobs = place(lower);
    // Written later than the chosen picture and still not picked: .jpeg is not among the
    // extensions that count. The next two fail by their leading dot and suffix, and by having no
    // UUID.
    place(ada_.text() + "-dddddddd.jpeg");
    place("." + ada_.text() + "-eeeeeeee.jpg.partial");
    place("not-a-uuid-at-all-but-long-enough-xxxxxxxx.jpg");

    EXPECT_EQ(SpeakerImages::all(folder_), (std::map<Uuid, fs::path>{{ada_, newer}, {bob_, bobs}}));
}

TEST_F(SpeakerImagesTest, RemovingTakesEveryFileOfTheSpeaker) {
    place(ada_.text() + "-aaaaaaaa.jpg", std::chrono::seconds(100));
    place(ada_.text() + "-bbbbbbbb.png");
    const auto bobs = place(bob_.text() + "-cccccccc.jpg");

    // Takes the older file as well. If it stayed behind, it would become the speaker's picture
    // again at the next listing.
    SpeakerImages::remove(ada_, folder_);
    SpeakerImages::remove(ada_, folder_);  // none left: no error

    EXPECT_EQ(SpeakerImages::all(folder_), (std::map<Uuid, fs::path>{{bob_, bobs}}));
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(SpeakerImagesTest, MergingHandsThePictureOverOnlyWhenTheTargetHasNone) {
    const auto carl = *Uuid::parse("0C0C0C0C-0000-4000-8000-000000000003");
    place(ada_.text() + "-aaaaaaaa.jpg", std::chrono::seconds(100));
    place(ada_.text() + "-bbbbbbbb.png");

    // Merging a speaker into itself must not delete the pictures, and a source without any leaves
    // the target's alone.
    SpeakerImages::merge(ada_, ada_, folder_);
    SpeakerImages::merge(carl, ada_, folder_);
    EXPECT_EQ(stored().size(), 2u);

    // bob_ has none, so he receives ada_'s newest, which keeps its tag and extension under his
    // UUID. Her older file is deleted, not handed over.
    SpeakerImages::merge(ada_, bob_, folder_);
    EXPECT_EQ(stored(), std::vector<std::string>{bob_.text() + "-bbbbbbbb.png"});

    const auto carls = place(carl.text() + "-cccccccc.jpg");
    // Now bob_ has a picture and keeps it. The file of the merged speaker goes all the same, so
    // none stays behind for an id that has been merged away.
    SpeakerImages::merge(carl, bob_, folder_);
    EXPECT_EQ(stored(), std::vector<std::string>{bob_.text() + "-bbbbbbbb.png"});
    EXPECT_FALSE(fs::exists(carls));
}

}  // namespace
}  // namespace velmarin

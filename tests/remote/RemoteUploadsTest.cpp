/*
 * Checks how upload bodies for one job are received into a temporary folder under size, count and
 * free-space limits. An upload goes from begin, which hands out a lease, through append calls to
 * commit, which yields a file under the input's own name; until then the bytes sit in a file named
 * ".upload-" plus the lease token. The fixture supplies the free-space callback, so a test can
 * record its calls or make it throw by setting a flag. After a refusal the tests look at the
 * error, the byte total, the pending count and the folder, since a dropped upload has to disappear
 * from all of them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "remote/RemoteUploads.h"
#include "support/DownloadError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

struct RoomCall {
    std::int64_t needed;
    fs::path location;
    bool operator==(const RoomCall&) const = default;
};

class RemoteUploadsTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"velmarin-test-"};
    Uuid attempt = Uuid::random();
    std::vector<RoomCall> roomCalls;
    bool full = false;

    // The callback captures the fixture, so the returned object must not outlive the test body. It
    // records the call before it looks at `full`, so refused requests show up in roomCalls too.
    RemoteUploads make(RemoteUploadLimits limits) {
        return RemoteUploads(limits, [this](std::int64_t needed, const fs::path& location) {
            roomCalls.push_back({needed, location});
            if (full) throw DownloadError::notEnoughSpace(needed + 524'288'000, 0, std::nullopt);
        });
    }

    // The job limit of 25 is below 10 + 20, so two inputs can break the total while each is within
    // its own limit. Fields not set here keep their defaults, including how many uploads may be
    // open at once.
    static RemoteUploadLimits small() {
        RemoteUploadLimits limits;
        limits.metadataBytes = 10;
        limits.audioBytes = 20;
        limits.jobBytes = 25;
        return limits;
    }

    // Only the inputs and partial files in the job folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted to make comparisons
        // with literal lists stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Passes only if the call throws RemoteUploadError with the given case. Another exception
    // type, such as DownloadError, is not caught here and fails the test by escaping.
    static void expectError(RemoteUploadError::Case expected, const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const RemoteUploadError& error) {
            EXPECT_EQ(error.errorCase(), expected) << error.what();
        }
    }
};

TEST_F(RemoteUploadsTest, EachInputMayReachItsLimitAndNotPassIt) {
    struct Row {
        const char* name;
        std::int64_t limit;
    };
    // The audio limit depends on the exact, case-sensitive name: "audio.mp3" gets 20 bytes, while
    // "Audio.mp3" falls under the metadata limit of 10.
    for (const Row row : {Row{"transcript.json", 10}, Row{"audio.mp3", 20}, Row{"Audio.mp3", 10}}) {
        SCOPED_TRACE(row.name);
        auto limits = small();
        // With the total at 100, far above every row, a refusal can only come from the limit of
        // the single input.
        limits.jobBytes = 100;
        auto uploads = make(limits);
        auto exact = uploads.begin(attempt, row.name, folder.path());
        uploads.append(std::string(static_cast<std::size_t>(row.limit - 1), 'x'), exact);
        uploads.append("x", exact);
        EXPECT_EQ(uploads.commit(exact), row.limit);
        // Removes the committed file so that the check for an empty folder below sees only what
        // the refused upload left.
        fs::remove(folder.path() / row.name);

        auto fresh = make(limits);
        auto over = fresh.begin(attempt, row.name, folder.path());
        fresh.append(std::string(static_cast<std::size_t>(row.limit - 1), 'x'), over);
        // One byte too many: for transcript.json 9 bytes are in, and 9 + 2 = 11 passes 10. The
        // chunk is refused whole, not cut to fit.
        expectError(RemoteUploadError::Case::tooLarge, [&] { fresh.append("xy", over); });
        // The bytes accepted earlier are given back as well, so the total returns to 0 and not to
        // limit - 1.
        EXPECT_EQ(fresh.totalBytes(), 0);
        EXPECT_EQ(fresh.pendingCount(), 0u);
        EXPECT_TRUE(entries().empty()) << "the refused upload leaves no partial file";
    }
}

TEST_F(RemoteUploadsTest, TheJobTotalBindsAcrossInputs) {
    auto uploads = make(small());
    auto audio = uploads.begin(attempt, "audio.mp3", folder.path());
    auto transcript = uploads.begin(attempt, "transcript.json", folder.path());
    uploads.append(std::string(20, 'a'), audio);
    uploads.append(std::string(4, 't'), transcript);
    // The transcript would hold 6 bytes, within its own 10, but 20 + 4 + 2 = 26 passes the job
    // total of 25.
    expectError(RemoteUploadError::Case::tooLarge, [&] { uploads.append("tt", transcript); });
    EXPECT_EQ(uploads.totalBytes(), 20);
    EXPECT_EQ(uploads.commit(audio), 20) << "only the upload that passed the total is dropped";

    auto again = uploads.begin(attempt, "transcript.json", folder.path());
    // The total may be reached exactly: 20 + 5 = 25. This works only because the 4 bytes of the
    // dropped transcript were released.
    uploads.append(std::string(5, 't'), again);
    EXPECT_EQ(uploads.commit(again), 5);
    EXPECT_EQ(uploads.totalBytes(), 25);
    EXPECT_EQ(uploads.committed(), (std::set<std::string>{"audio.mp3", "transcript.json"}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"audio.mp3", "transcript.json"}));
}

TEST_F(RemoteUploadsTest, BeginRefusesDuplicatesAndTooManyAtOnce) {
    auto uploads = make(small());
    auto first = uploads.begin(attempt, "a.json", folder.path());
    auto second = uploads.begin(attempt, "b.json", folder.path());
    // Two uploads are already open here, so this also fixes the order of the checks: a repeated
    // name is reported as duplicate, not as tooMany.
    expectError(RemoteUploadError::Case::duplicate, [&] { uploads.begin(attempt, "a.json", folder.path()); });
    expectError(RemoteUploadError::Case::tooMany, [&] { uploads.begin(attempt, "c.json", folder.path()); });

    uploads.append("1", first);
    uploads.commit(first);
    // A committed name stays taken, although its upload is no longer pending.
    expectError(RemoteUploadError::Case::duplicate, [&] { uploads.begin(attempt, "a.json", folder.path()); });
    // Committing a.json freed one of the two places, so c.json can start now; aborting b.json then
    // frees both its place and its name.
    auto third = uploads.begin(attempt, "c.json", folder.path());
    uploads.abort(second);
    auto retried = uploads.begin(attempt, "b.json", folder.path());
    // A new token for the same name gives the retry its own partial file, so the aborted lease
    // cannot point at it.
    EXPECT_NE(retried.token, second.token);
    EXPECT_EQ(fs::exists(folder.path() / (".upload-" + retried.token.text())), true);
    EXPECT_EQ(fs::exists(folder.path() / (".upload-" + second.token.text())), false);
    (void)third;
}

TEST_F(RemoteUploadsTest, EmptyBodiesAndOldLeasesAreRefused) {
    auto uploads = make(small());
    auto empty = uploads.begin(attempt, "a.json", folder.path());
    // Committing without any bytes is an error that also ends the upload: its partial file is gone
    // and the name can be begun again.
    expectError(RemoteUploadError::Case::empty, [&] { uploads.commit(empty); });
    EXPECT_TRUE(entries().empty());

    auto current = uploads.begin(attempt, "a.json", folder.path());
    uploads.append("new", current);
    // Both leases carry the name a.json, so the token has to decide. Matching by name alone would
    // mix "old" into the current upload.
    expectError(RemoteUploadError::Case::unavailable, [&] { uploads.append("old", empty); });
    expectError(RemoteUploadError::Case::unavailable, [&] { uploads.commit(empty); });
    // Aborting an outdated lease does nothing and does not throw; the commit below still finds all
    // 3 bytes of the current upload.
    uploads.abort(empty);
    // Keeps the valid token and changes only the attempt, which shows that both must match.
    auto otherAttempt = current;
    otherAttempt.attempt = Uuid::random();
    expectError(RemoteUploadError::Case::unavailable, [&] { uploads.append("x", otherAttempt); });
    EXPECT_EQ(uploads.commit(current), 3);
    EXPECT_EQ(readFile(folder.path() / "a.json"), "new");
}

TEST_F(RemoteUploadsTest, FreeSpaceIsAskedAtTheStartAndEveryEightMebibytes) {
    // Default limits are used because 17 MiB would be far over those of small().
    RemoteUploadLimits limits;
    auto uploads = make(limits);
    auto lease = uploads.begin(attempt, "audio.wav", folder.path());
    const std::string chunk(1024 * 1024, 'a');
    for (int i = 0; i < 17; ++i) uploads.append(chunk, lease);
    const auto partial = folder.path() / (".upload-" + lease.token.text());
    const std::int64_t mib = 1024 * 1024;
    // The first call comes from begin, with 0 bytes and the folder. The other three come from 17
    // appends of 1 MiB, which fits checks at 0, 8 and 16 MiB received; each asks for the size of
    // the chunk at hand and names the partial file.
    EXPECT_EQ(roomCalls, (std::vector<RoomCall>{{0, folder.path()}, {mib, partial}, {mib, partial}, {mib, partial}}));
    EXPECT_EQ(uploads.commit(lease), 17 * mib);
}

TEST_F(RemoteUploadsTest, AFullDiskRefusesWithoutLeavingFiles) {
    auto uploads = make(small());
    full = true;
    EXPECT_THROW(uploads.begin(attempt, "a.json", folder.path()), DownloadError);
    EXPECT_TRUE(entries().empty());
    full = false;
    auto lease = uploads.begin(attempt, "a.json", folder.path());
    // The disk fills up between begin and the first append, so this time a partial file exists and
    // has to be removed when the callback throws.
    full = true;
    EXPECT_THROW(uploads.append("x", lease), DownloadError);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(uploads.pendingCount(), 0u);
}

TEST_F(RemoteUploadsTest, CommitNeverReplacesAFileAlreadyThere) {
    auto uploads = make(small());
    writeFileAtomically(folder.path() / "a.json", "before");
    // begin accepts the name although a.json is on disk: the duplicate check covers uploads known
    // to this object, not the folder's contents. The clash surfaces at commit.
    auto lease = uploads.begin(attempt, "a.json", folder.path());
    uploads.append("after", lease);
    EXPECT_THROW(uploads.commit(lease), fs::filesystem_error);
    EXPECT_EQ(readFile(folder.path() / "a.json"), "before");
    // A failed commit ends the upload: the name is not listed as committed, its 5 bytes leave the
    // total and the partial file is deleted.
    EXPECT_TRUE(uploads.committed().empty());
    EXPECT_EQ(uploads.totalBytes(), 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.json"}));
}

TEST_F(RemoteUploadsTest, RevokeDropsWhatIsArrivingAndKeepsWhatArrived) {
    auto uploads = make(small());
    auto kept = uploads.begin(attempt, "audio.mp3", folder.path());
    uploads.append("12345", kept);
    uploads.commit(kept);
    auto first = uploads.begin(attempt, "a.json", folder.path());
    auto second = uploads.begin(attempt, "b.json", folder.path());
    uploads.append("12", first);
    uploads.append("123", second);
    // 5 committed bytes plus 2 and 3 still arriving make 10; revoke releases the last two amounts
    // and leaves 5.
    EXPECT_EQ(uploads.totalBytes(), 10);
    uploads.revoke();
    EXPECT_EQ(uploads.totalBytes(), 5);
    EXPECT_EQ(uploads.pendingCount(), 0u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"audio.mp3"}));
    EXPECT_EQ(uploads.committed(), (std::set<std::string>{"audio.mp3"}));
}

}  // namespace
}  // namespace velmarin

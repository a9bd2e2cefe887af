/*
 * Exercises the on-disk store of remote jobs, where each job is a folder holding a manifest and a
 * status file. Writing the manifest creates the folder, so it has to come before the status.
 * Reading a damaged or missing record gives no value instead of an exception. A survey of the root
 * returns the folders with a readable status and deletes the other real folders, while plain files
 * and links stay. Every test works below its own temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "RemoteFixtures.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteJobStore.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace velmarin::testing;

class RemoteJobStoreTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-test-"};
    // Built from the member above, so it must stay declared after it: members are initialised in
    // declaration order. The path is only computed here, and nothing creates it until a test does.
    fs::path root = temporary.path() / "remote-jobs";

    RemoteJobStatus statusOf(const RemoteJobManifest& manifest) {
        return RemoteJobStatus(manifest, at("2025-03-01T10:00:00Z"));
    }

    // Replaces the fixture's fixed id, so one test can hold several jobs in separate folders.
    fs::path writeJob(const Uuid& id) {
        auto manifest = transcribeManifest();
        manifest.id = id;
        const auto folder = RemoteJobStore::folder(id, root);
        RemoteJobStore::writeManifest(manifest, folder);
        RemoteJobStore::writeStatus(statusOf(manifest), folder);
        return folder;
    }
};

TEST_F(RemoteJobStoreTest, FolderIsNamedByTheUpperCaseId) {
    const auto id = *Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_EQ(RemoteJobStore::folder(id, root), root / "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // Asking for a job's folder only computes a path and must not touch the disk.
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(RemoteJobStoreTest, ManifestMakesTheFolderAndStatusNeedsIt) {
    const auto manifest = transcribeManifest();
    const auto folder = RemoteJobStore::folder(manifest.id, root);
    // The failed write must not leave a folder behind either, since a survey would find it without
    // a status.
    EXPECT_THROW(RemoteJobStore::writeStatus(statusOf(manifest), folder), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(folder));

    RemoteJobStore::writeManifest(manifest, folder);
    RemoteJobStore::writeStatus(statusOf(manifest), folder);
    EXPECT_EQ(RemoteJobStore::readManifest(folder), manifest);
    EXPECT_EQ(RemoteJobStore::readStatus(folder), statusOf(manifest));
    // The file is the record itself, in the wire form.
    EXPECT_EQ(readFile(folder / "status.json"), RemoteJSON::encode(statusOf(manifest)));
}

TEST_F(RemoteJobStoreTest, DamagedOrMissingRecordsReadAsAbsent) {
    const auto folder = writeJob(Uuid::random());
    // The closing brace is missing, so this is not valid JSON.
    writeFileAtomically(folder / "status.json", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF")");
    EXPECT_EQ(RemoteJobStore::readStatus(folder), std::nullopt);
    // Valid JSON this time, but an array where an object is needed.
    writeFileAtomically(folder / "manifest.json", "[]");
    EXPECT_EQ(RemoteJobStore::readManifest(folder), std::nullopt);
    EXPECT_EQ(RemoteJobStore::readStatus(root / "nothing"), std::nullopt);
}

TEST_F(RemoteJobStoreTest, SurveyKeepsReadableJobsAndRemovesBrokenFolders) {
    const auto good = writeJob(Uuid::random());
    const auto manifestOnly = RemoteJobStore::folder(Uuid::random(), root);
    // Has a manifest but no status, which is enough for the survey to remove it.
    RemoteJobStore::writeManifest(transcribeManifest(), manifestOnly);
    const auto truncated = writeJob(Uuid::random());
    // The first 20 characters are an unfinished JSON object, like a write that was cut short.
    writeFileAtomically(truncated / "status.json", readFile(truncated / "status.json").substr(0, 20));
    const auto notAStatus = writeJob(Uuid::random());
    // Parses as JSON but lacks the status fields, so the folder counts as broken too.
    writeFileAtomically(notAStatus / "status.json", readFile(notAStatus / "manifest.json"));
    writeFileAtomically(root / ".DS_Store", "browser state");
    // A second folder whose status carries the same id as the first.
    const auto twin = root / "twin";
    fs::create_directories(twin);
    // The twin gets no manifest and its name is not an id, yet it must be kept: the survey goes by
    // the status alone and does not merge equal ids.
    fs::copy_file(good / "status.json", twin / "status.json");

    auto jobs = RemoteJobStore::survey(root);
    std::vector<fs::path> folders;
    for (const auto& job : jobs) folders.push_back(job.folder);
    // Both lists are sorted because the ids are random and directory iteration has no set order.
    std::sort(folders.begin(), folders.end());
    std::vector<fs::path> expected{good, twin};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(jobs.at(0).status.id, jobs.at(1).status.id);

    EXPECT_FALSE(fs::exists(manifestOnly));
    EXPECT_FALSE(fs::exists(truncated));
    EXPECT_FALSE(fs::exists(notAStatus));
    EXPECT_TRUE(fs::exists(root / ".DS_Store"));
}

TEST_F(RemoteJobStoreTest, SurveyLeavesLinksAlone) {
    const auto outside = temporary.path() / "outside";
    fs::create_directories(outside);
    writeFileAtomically(outside / "keep.txt", "mine");
    fs::create_directories(root);
    // The target holds no status, so a survey that followed the link would take it for a broken
    // job and could delete the contents.
    fs::create_directory_symlink(outside, root / "link");
    EXPECT_TRUE(RemoteJobStore::survey(root).empty());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

// The fixture never creates the root, so this covers a store that has not been written to yet.
TEST_F(RemoteJobStoreTest, MissingRootSurveysAsEmpty) { EXPECT_TRUE(RemoteJobStore::survey(root).empty()); }

}  // namespace
}  // namespace velmarin

/*
 * Runs the speaker model installer and the model store against a hub served on the local machine,
 * and judges them by what is left on disk, which errors come out and how many files were
 * requested. An install lists the hub's files, downloads them, converts them, checks the result
 * and only then swaps it into the installed folder with a marker. A load starts from that folder
 * and turns to an install when the marker or the contents don't hold up. The tests compare folder
 * snapshots, markers, progress reports and logs before and after. Offline mode, the base URL and
 * the converter for loads are process-wide settings.
 */
#include "speech/models/ModelInstaller.h"

#include "ModelStoreTestSupport.h"
#include "SpeechLogCapture.h"
#include "kit/DamagedModelFile.h"
#include "kit/SpeakerSourceHub.h"
#include "speech/engine/OfflineDiarizerModels.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelHub.h"
#include "speech/models/ModelNames.h"
#include "speech/models/RetryPolicy.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/ModelLoadError.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/HttpClient.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testkit::SpeakerSourceHub;

// Every regular file below the folder with its content hash: what "untouched" means.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // With an error code a folder that doesn't exist gives an empty map instead of an exception.
    // AFailedInstallConvertsOnce relies on this when it takes a snapshot before anything is
    // installed.
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = sha256FileHex(it->path());
    return files;
}

// GoogleTest builds a new fixture for each test, so the request counts and progress reports cover
// one test only. Within a test they run on: nothing here sets them back between two installs.
class SpeakerModelInstallTest : public ::testing::Test {
protected:
    SpeakerSourceHub hub;
    HubSession session = testing::testSession();
    // The order of these members matters: models is built from temporary and installed from
    // models, and members are initialised in the order they are declared.
    TemporaryFolder temporary{"velmarin-install-test-"};
    fs::path models = temporary.path() / "models";
    fs::path installed = models / "speaker-diarization";
    testing::SpeechLogCapture log;
    // Guards progress, so that reports arriving on different threads can't append to the vector at
    // the same time.
    std::mutex mutex;
    std::vector<DownloadProgress> progress;

    // The options point at session and the callback captures this, so they must not be used after
    // the fixture is gone.
    ModelInstaller::Options options(bool force = false) {
        ModelInstaller::Options o;
        o.session = &session;
        // This converter serves install() only. load() takes no options and uses the one given to
        // ModelInstaller::setConverter.
        o.convert = testkit::randomConversion;
        o.force = force;
        o.progress = [this](const DownloadProgress& p) {
            std::lock_guard lock(mutex);
            progress.push_back(p);
        };
        return o;
    }
    // The default stop token has no stop source behind it, so an install called without one can't
    // be cancelled. Exceptions pass straight through to the test.
    ModelInstaller::Outcome install(bool force = false, std::stop_token stop = {}) {
        return ModelInstaller::install(Repo::diarizer, models, options(force), stop);
    }
    // Asks for three model files, which is why the tests expect a size of 3. FBank.gguf and
    // plda-parameters.json aren't among them, so the test that changes those two loads through
    // OfflineDiarizerModels instead.
    ModelHub::LoadedModels load() {
        return ModelHub::loadModels(Repo::diarizer, {"Segmentation.gguf", "Embedding.gguf", "PldaRho.gguf"}, models,
                                    ModelHub::ComputeUnits::all, "offline", DownloadConfig{}, nullptr);
    }
    // Looks for the two working folders that sit beside the installed one during a swap. The
    // download folder isn't counted, because an install stopped while converting keeps it on
    // purpose; tests that care about it check it themselves.
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> found;
        for (const char* name : {".speaker-diarization.staging", ".speaker-diarization.previous"})
            if (fs::exists(models / name)) found.push_back(models / name);
        return found;
    }
};

TEST_F(SpeakerModelInstallTest, FetchesTheFourFilesConvertsChecksAndMarksTheFolder) {
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);

    const auto marker = ModelCache::readRevisionMarker(installed);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->revision, "main");
    EXPECT_EQ(marker->commit, SpeakerSourceHub::commit);
    // The expected hashes and the byte total are worked out from the very bytes the hub serves, so
    // a change to the source files needs no change here.
    std::map<std::string, std::string> hashes;
    std::int64_t total = 0;
    for (const auto& [path, bytes] : SpeakerSourceHub::sourceFiles()) {
        hashes[path] = sha256Hex(bytes);
        total += static_cast<std::int64_t>(bytes.size());
    }
    // These are the hashes of the downloaded sources, keyed by their path at the hub. The hashes
    // of the files made from them are kept apart, in the marker's converted field.
    EXPECT_EQ(marker->sha256, hashes);
    EXPECT_TRUE(ModelCache::missingModels(installed, ModelNames::OfflineDiarizer::requiredModels()).empty());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(fs::exists(models / ".speaker-diarization.download")) << "the sources go once converted";
    // One request for each source file. The totals of 8, 12 and 16 in other tests are multiples of
    // this.
    EXPECT_EQ(hub.fileRequests(), 4u);

    // Progress rises to 1, counts the real bytes, and passes through conversion and the check.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().phase, DownloadPhase::listing());
    EXPECT_DOUBLE_EQ(progress.back().fractionCompleted, 1.0);
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].fractionCompleted, progress[i - 1].fractionCompleted) << i;
    // Searches from the back, since the reports of converting and checking follow the downloads.
    // The last downloading report has to show all bytes of all files, not those of the last file
    // alone.
    const auto lastDownload = std::find_if(progress.rbegin(), progress.rend(), [](const DownloadProgress& p) {
        return p.phase.kind == DownloadPhase::Kind::downloading;
    });
    ASSERT_NE(lastDownload, progress.rend());
    EXPECT_EQ(lastDownload->totalBytes, total);
    EXPECT_EQ(lastDownload->completedBytes, total);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                            [](const DownloadProgress& p) { return p.phase.kind == DownloadPhase::Kind::converting; }));

    // The store loads the folder as it is, without asking the hub.
    HFClient::setOfflineMode(true);
    EXPECT_EQ(load().size(), 3u);
}

// The request count tells a real install from one that found nothing to do: it goes 4, 4, 8, 12,
// 16, standing still only where the outcome is upToDate.
TEST_F(SpeakerModelInstallTest, TheSameListedFilesAreNotFetchedAgainUnlessForced) {
    install();
    const auto before = snapshot(installed);
    EXPECT_EQ(install(), ModelInstaller::Outcome::upToDate);
    EXPECT_EQ(hub.fileRequests(), 4u);
    EXPECT_EQ(snapshot(installed), before);

    // Other files at the hub: the marker's hashes no longer match.
    hub.publish(SpeakerSourceHub::sourceFiles('k'));
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);
    EXPECT_EQ(hub.fileRequests(), 8u);
    EXPECT_NE(snapshot(installed), before);
    // The files published just above are already installed, so only the force flag can cause this
    // fetch.
    EXPECT_EQ(install(true), ModelInstaller::Outcome::installed);
    EXPECT_EQ(hub.fileRequests(), 12u);

    // Files made from the listed sources but damaged since are made again.
    fs::resize_file(installed / "Segmentation.gguf", fs::file_size(installed / "Segmentation.gguf") / 2);
    // The marker still matches the hub's listing here, so comparing hashes of the sources alone
    // would give upToDate. The halved file has to be noticed in the installed folder itself.
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);
    EXPECT_EQ(hub.fileRequests(), 16u);
    EXPECT_TRUE(ModelHub::holdsInstalledCopy(Repo::diarizer, installed, ModelNames::OfflineDiarizer::requiredModels()));
}

// Whatever goes wrong before the swap, the working folder stays exactly as it was.
TEST_F(SpeakerModelInstallTest, AFailedInstallLeavesTheInstalledFolderUntouched) {
    install();
    const auto working = snapshot(installed);
    // A snapshot of a missing folder is empty, and two empty snapshots are equal. Without this
    // check the comparisons below could pass with nothing installed.
    ASSERT_FALSE(working.empty());

    // Each case sets up one failure through the hub, the options or the stop source, and then
    // checks the exception the forced install threw.
    const struct {
        const char* name;
        std::function<void(SpeakerSourceHub&, ModelInstaller::Options&, std::stop_source&)> arrange;
        std::function<void(const std::exception_ptr&)> check;
    } cases[] = {
        {"offline", [](auto&, auto&, auto&) { HFClient::setOfflineMode(true); },
         [](const std::exception_ptr& e) {
             // Rethrowing gives access to the error by its type. An error of another type isn't
             // caught here; it leaves the test body, which GoogleTest reports as a failure.
             try {
                 std::rethrow_exception(e);
             } catch (const ModelDownloadError& error) {
                 EXPECT_EQ(error.kind(), ModelDownloadError::Kind::networkDisabled);
             }
         }},
        {"401 on the revision", [](auto& h, auto&, auto&) { h.deny(401); },
         [](const std::exception_ptr& e) {
             try {
                 std::rethrow_exception(e);
             } catch (const ModelDownloadError& error) {
                 EXPECT_EQ(error.kind(), ModelDownloadError::Kind::accessDenied);
                 // A 401 and a 403 share the kind accessDenied, so the status code is what tells
                 // them apart.
                 EXPECT_EQ(error.statusCode(), 401);
             }
         }},
        {"403 on a file", [](auto& h, auto&, auto&) { h.denyFiles(403); },
         [](const std::exception_ptr& e) {
             try {
                 std::rethrow_exception(e);
             } catch (const ModelDownloadError& error) {
                 EXPECT_EQ(error.kind(), ModelDownloadError::Kind::accessDenied);
                 EXPECT_EQ(error.statusCode(), 403);
             }
         }},
        {"a file other than listed",
         [](auto& h, auto&, auto&) {
             auto files = SpeakerSourceHub::sourceFiles('m');
             // The hub serves one content for this file but lists the hash of another, so the
             // transfer itself succeeds and the comparison with the listing has to fail, naming
             // the path.
             h.publish(files, {{SpeakerModelSources::plda, sha256Hex("something else")}});
         },
         [](const std::exception_ptr& e) {
             try {
                 std::rethrow_exception(e);
             } catch (const ModelDownloadError& error) {
                 EXPECT_EQ(error.kind(), ModelDownloadError::Kind::invalidArtifact);
                 EXPECT_EQ(error.path(), SpeakerModelSources::plda);
             }
         }},
        {"conversion error",
         [](auto& h, auto& o, auto&) {
             h.publish(SpeakerSourceHub::sourceFiles('p'));
             o.convert = [](const fs::path&, const fs::path& destination, std::stop_token) {
                 fs::create_directories(destination);
                 // Leaves a partial result in the destination before failing, so the case also
                 // shows that half-converted output neither reaches the installed folder nor stays
                 // behind in a working folder.
                 writeFileAtomically(destination / "Segmentation.gguf", "half");
                 throw ModelConversionError("unexpected key lstm.weight_ih_l4");
             };
         },
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), ModelConversionError); }},
        {"converted files that do not load",
         [](auto& h, auto& o, auto&) {
             h.publish(SpeakerSourceHub::sourceFiles('q'));
             o.convert = [](const fs::path& source, const fs::path& destination, std::stop_token stop) {
                 testkit::randomConversion(source, destination, stop);
                 // The conversion ends without an error, but one file is replaced by 64 bytes, the
                 // four letters GGUF and 60 filler bytes. Only the check of the converted files,
                 // made before the swap, can stop this one.
                 writeFileAtomically(destination / "Embedding.gguf", std::string("GGUF") + std::string(60, '\x7f'));
             };
         },
         [](const std::exception_ptr& e) { EXPECT_THROW(std::rethrow_exception(e), ModelLoadError); }},
        {"cancelled",
         [](auto& h, auto&, auto& stop) {
             h.publish(SpeakerSourceHub::sourceFiles('r'));
             // The stop is requested before the install is called, so the token is already stopped
             // on entry.
             stop.request_stop();
         },
         [](const std::exception_ptr& e) { EXPECT_TRUE(RetryPolicy::isCancellation(e)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Force is needed because some cases leave the hub with the files that are already
        // installed. With "403 on a file", for instance, an unforced install would find the hashes
        // equal and return upToDate without asking for a file.
        auto o = options(true);
        std::stop_source stop;
        c.arrange(hub, o, stop);
        std::exception_ptr error;
        try {
            ModelInstaller::install(Repo::diarizer, models, o, stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        // Has to be an ASSERT: the checks rethrow this pointer, and rethrowing a null
        // exception_ptr is undefined behaviour.
        ASSERT_TRUE(error) << "the install went through";
        c.check(error);
        EXPECT_EQ(snapshot(installed), working);
        EXPECT_TRUE(leftovers().empty());
        // The options and the stop source are new for each case, but offline mode and the hub are
        // shared, so they are set back before the next one.
        HFClient::setOfflineMode(false);
        hub.deny(0);
        hub.publish(SpeakerSourceHub::sourceFiles());
    }
}

// Files that did not convert are not kept for the next download: it fetches
// them afresh instead of converting the same copy again.
TEST_F(SpeakerModelInstallTest, ADownloadAfterAFailedConversionFetchesTheFilesAfresh) {
    auto failing = options();
    failing.convert = [](const fs::path&, const fs::path&, std::stop_token) {
        throw ModelConversionError("embedding/pytorch_model.bin: unexpected key x");
    };
    EXPECT_THROW(ModelInstaller::install(Repo::diarizer, models, failing), ModelConversionError);
    EXPECT_EQ(hub.fileRequests(), 4u);
    // The failed conversion takes the downloaded sources with it, so the next install fetches all
    // four again and the count goes from 4 to 8.
    EXPECT_FALSE(fs::exists(models / ".speaker-diarization.download"));
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);
    EXPECT_EQ(hub.fileRequests(), 8u);

    // A stop while converting keeps what was fetched for the next try.
    std::stop_source stop;
    // The folder was installed from these same sources a moment ago. Without force the install
    // would be up to date and the converter would never run.
    auto stopped = options(true);
    stopped.convert = [&stop](const fs::path&, const fs::path&, std::stop_token) {
        // Stops the token as well as throwing, so that the install sees what a cancel during
        // conversion looks like: a stopped token and a CancellationError.
        stop.request_stop();
        throw CancellationError();
    };
    EXPECT_THROW(ModelInstaller::install(Repo::diarizer, models, stopped, stop.get_token()), CancellationError);
    EXPECT_TRUE(fs::exists(models / ".speaker-diarization.download" / SpeakerModelSources::plda));
}

// A file's transfer that is tried again says so in the progress until the file is in.
TEST_F(SpeakerModelInstallTest, ATransferTriedAgainSaysSo) {
    // Shared ownership keeps one counter however often the handler is copied, and it is atomic
    // because the server may call the handler on a thread of its own.
    auto answers = std::make_shared<std::atomic<int>>(0);
    const std::string bytes = SpeakerSourceHub::sourceFiles().at(SpeakerModelSources::embedding);
    // Takes over the address of a single file at the hub's commit. The listing and the other three
    // files are still answered by the hub.
    hub.server.route("GET",
                     std::string("/") + SpeakerSourceHub::repo + "/resolve/" + SpeakerSourceHub::commit + "/" +
                         SpeakerModelSources::embedding,
                     [answers, bytes](const testkit::LoopbackServer::Request&) {
                         // fetch_add returns the value before the addition: the first request sees
                         // 0 and gets a 503, the second sees 1 and gets the whole file.
                         if (answers->fetch_add(1) == 0) return testkit::LoopbackServer::Response::text("busy", 503);
                         testkit::LoopbackServer::Response response;
                         response.chunks = {bytes};
                         return response;
                     });
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);
    std::lock_guard lock(mutex);
    // The first report of the second try. One failed answer leads to attempt 2, out of the 4 tries
    // a transfer gets.
    const auto retrying = std::find_if(progress.begin(), progress.end(),
                                       [](const DownloadProgress& p) { return p.attempt == 2 && p.attempts == 4; });
    ASSERT_NE(retrying, progress.end());
    EXPECT_EQ(retrying->phase.kind, DownloadPhase::Kind::downloading);
    // Reports name the file being fetched by the number finished before it.
    const int retried = retrying->phase.completedFiles;
    for (auto it = progress.begin(); it != progress.end(); ++it) {
        if (it->phase.kind != DownloadPhase::Kind::downloading) continue;
        const int file = it->phase.completedFiles;
        // Files that went through at once report attempt 0, not 1. For the retried file the
        // reports before the retry are left unchecked, and from there on each must say 2, so the
        // note doesn't vanish while its bytes come in.
        if (file != retried) {
            EXPECT_EQ(it->attempt, 0) << "a report of file " << file;
        } else if (it > retrying) {
            EXPECT_EQ(it->attempt, 2) << "a report after the retry began";
        }
    }
    EXPECT_GT(std::count_if(progress.begin(), progress.end(),
                            [&](const DownloadProgress& p) { return p.attempt == 2 && p.completedBytes > 0; }),
              0)
        << "the bytes of the try again come with it";
}

// A transfer the network cuts on every try fails naming its file, still a
// network failure (one the model store keeps the installed folder through).
TEST_F(SpeakerModelInstallTest, ATransferCutOnEveryTryNamesItsFile) {
    const std::string bytes = SpeakerSourceHub::sourceFiles().at(SpeakerModelSources::embedding);
    auto answers = std::make_shared<std::atomic<int>>(0);
    hub.server.route("GET",
                     std::string("/") + SpeakerSourceHub::repo + "/resolve/" + SpeakerSourceHub::commit + "/" +
                         SpeakerModelSources::embedding,
                     [answers, bytes](const testkit::LoopbackServer::Request&) {
                         ++*answers;
                         testkit::LoopbackServer::Response response;
                         // Sends four bytes fewer than the declared length: of 100 bytes, 96 would
                         // arrive. The status is a success, so only the length shows the client
                         // that the transfer was cut.
                         response.chunks = {bytes.substr(0, bytes.size() - 4)};
                         response.declaredLength = bytes.size();
                         return response;
                     });
    try {
        install();
        ADD_FAILURE() << "installed from cut transfers";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Kind::downloadFailed);
        EXPECT_EQ(error.path(), SpeakerModelSources::embedding);
        // The current exception is the ModelDownloadError that wraps the network failure. It has
        // to count as retryable itself, although the HttpError is only found inside it.
        EXPECT_TRUE(RetryPolicy::isRetryable(std::current_exception()));
        try {
            std::rethrow_exception(error.underlying());
        } catch (const HttpError& cause) {
            EXPECT_EQ(cause.kind(), HttpError::Kind::connectionLost) << cause.what();
        } catch (...) {
            ADD_FAILURE() << errorText(std::current_exception(), "?");
        }
    }
    // One first try and three more, the same limit of 4 that the progress reports name as
    // attempts.
    EXPECT_EQ(answers->load(), 4);
}

// The stored token goes to the hub with every request and nowhere else: a
// file the hub sends on to another host is fetched without it.
TEST_F(SpeakerModelInstallTest, TheTokenGoesToTheHubOnly) {
    HFClient::setUserToken("hf_secret");
    // The same server plays both hosts, so its request list holds the redirected requests too.
    // They are told apart by the /cdn/ path, and their host name is localhost.
    hub.redirectFiles(true);
    install();
    const auto requests = hub.server.requests();
    std::size_t toHub = 0, elsewhere = 0;
    for (const auto& request : requests) {
        const auto authorization = request.header("authorization");
        if (request.path.rfind("/cdn/", 0) == 0) {
            ++elsewhere;
            EXPECT_FALSE(authorization) << request.path;
            // rfind with position 0 matches only at the start, so this reads as "begins with
            // localhost", whatever port follows. A missing header becomes an empty string and
            // fails.
            EXPECT_EQ(request.header("host").value_or("").rfind("localhost", 0), 0u);
        } else {
            ++toHub;
            EXPECT_EQ(authorization.value_or(""), "Bearer hf_secret") << request.path;
        }
    }
    EXPECT_EQ(elsewhere, 4u);
    // Each of the four files is asked of the hub before it is redirected, and at least four more
    // requests go to the hub besides.
    EXPECT_GE(toHub, 8u);
    for (const auto& line : log.messages(LogLevel::info)) EXPECT_EQ(line.find("hf_secret"), std::string::npos);
}

TEST_F(SpeakerModelInstallTest, FilesFetchedByHandAreConvertedFromTheirFolder) {
    const fs::path downloaded = temporary.path() / "Downloads" / "speaker-diarization-community-1";
    for (const auto& [path, bytes] : SpeakerSourceHub::sourceFiles('h')) {
        // The source paths contain subfolders such as embedding and plda, which have to exist
        // before a file can be written into them.
        fs::create_directories((downloaded / path).parent_path());
        writeFileAtomically(downloaded / path, bytes);
    }
    // The folder above the repository's folder will do as well.
    ModelInstaller::installFromFolder(Repo::diarizer, downloaded.parent_path(), models, options());
    const auto marker = ModelCache::readRevisionMarker(installed);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->revision, "main");
    EXPECT_EQ(marker->commit, "") << "no commit is known for files fetched by hand";
    EXPECT_EQ(marker->sha256.at(SpeakerModelSources::embedding),
              sha256Hex(SpeakerSourceHub::sourceFiles('h').at(SpeakerModelSources::embedding)));
    // Counts every request to the server, not only those for files: installing from a folder must
    // not even ask for the listing.
    EXPECT_EQ(hub.server.requests().size(), 0u);
    HFClient::setOfflineMode(true);
    EXPECT_EQ(load().size(), 3u);
    HFClient::setOfflineMode(false);

    // A later download compares with the hub's commit and fetches.
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);

    // So will a subfolder of the repository's folder, as a folder dialog
    // highlights one when the folder is entered: its files are the folder above's.
    for (const fs::path& chosen : {downloaded / "embedding", downloaded / "plda/"}) {
        // The second path ends in a slash, so its filename is empty and its parent_path is still
        // the plda folder. Going up one level has to work for that spelling too.
        SCOPED_TRACE(chosen.string());
        // Puts a marker with a commit in place first. The empty commit found afterwards can then
        // come only from the folder install of this round, not from the one before.
        install();  // from the hub, marked with its commit
        ModelInstaller::installFromFolder(Repo::diarizer, chosen, models, options());
        const auto again = ModelCache::readRevisionMarker(installed);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->commit, "") << "not converted from the folder";
    }

    const auto working = snapshot(installed);
    // With one source gone the folder is incomplete. Both ways of choosing it must fail, and the
    // copy already installed must survive.
    fs::remove(downloaded / SpeakerModelSources::plda);
    for (const fs::path& chosen : {downloaded, downloaded / "embedding"}) {
        EXPECT_THROW(ModelInstaller::installFromFolder(Repo::diarizer, chosen, models, options()), ModelFileError)
            << chosen;
    }
    EXPECT_EQ(snapshot(installed), working);
}

// The marker is plain text: the revision on the first line, then lines for the commit and for the
// hash and path of each file. Only the first line decides whether a folder matches, with blanks
// around it ignored.
TEST(SpeakerModelMarker, TheFolderIsAtTheRevisionOnlyWhenItsMarkerSaysSo) {
    TemporaryFolder temporary("velmarin-marker-");
    // A null marker writes no file, while an empty string writes an empty one. Neither matches any
    // expected revision.
    const struct {
        const char* name;
        std::optional<std::string> marker;
        const char* expected;
        bool matches;
    } cases[] = {
        {"no marker, main", std::nullopt, "main", false},
        {"no marker, pinned", std::nullopt, "abc", false},
        {"main", "main\n", "main", true},
        {"blanks and a record after the revision", "  main \ncommit 0123\nsha256 ff a/b.bin\n", "main", true},
        {"another revision", "df2625ac79a7ac6b65ad868fee6d80f320da4232\n", "main", false},
        {"main where a commit is pinned", "main\n", "abc", false},
        {"not UTF-8", std::string("ma\xff\n"), "main", false},
        {"empty", "", "main", false},
    };
    for (const auto& c : cases) {
        // Each case gets a folder of its own, so no marker is carried over from the case before.
        const fs::path folder = temporary.path() / c.name;
        fs::create_directories(folder);
        if (c.marker) writeFileAtomically(folder / ModelCache::revisionMarkerName, *c.marker);
        EXPECT_EQ(ModelHub::revisionMatches(folder, c.expected), c.matches) << c.name;
    }
    // Writing the marker and reading it back must give an equal value, including the hashes of the
    // converted files in the last field.
    const ModelCache::RevisionMarker marker{
        "main", "0123", {{"plda/plda.npz", "ab"}, {"embedding/x.bin", "cd"}}, {{"Embedding.gguf", "ef"}}};
    writeFileAtomically(temporary.path() / ModelCache::revisionMarkerName, ModelCache::revisionMarkerText(marker));
    EXPECT_EQ(ModelCache::readRevisionMarker(temporary.path()), marker);

    // As an earlier build wrote it: no converted files recorded.
    writeFileAtomically(temporary.path() / ModelCache::revisionMarkerName,
                        "main\ncommit 0123\nsha256 ab plda/plda.npz\nsha256 cd embedding/x.bin\n");
    // Files that were not recorded read as an empty map rather than as an error, so such a marker
    // stays valid.
    EXPECT_EQ(ModelCache::readRevisionMarker(temporary.path()),
              (ModelCache::RevisionMarker{"main", "0123", marker.sha256, {}}));
}

// Loading over a folder that is stale, damaged or offline.
class SpeakerModelLoadTest : public SpeakerModelInstallTest {
protected:
    // load() can't be handed a converter, so it is set for the whole process before each test. An
    // install() call still uses the one in its options.
    void SetUp() override { ModelInstaller::setConverter(testkit::randomConversion); }
};

TEST_F(SpeakerModelLoadTest, AStaleFolderIsInstalledAfreshThroughTheHub) {
    fs::create_directories(installed);
    RandomModelFolder::write(installed, RandomModelFolder::Size::tiny, 99);
    writeFileAtomically(installed / ModelCache::revisionMarkerName, "df2625ac79a7ac6b65ad868fee6d80f320da4232\n");
    EXPECT_EQ(load().size(), 3u);
    EXPECT_EQ(hub.fileRequests(), 4u);
    // The hub's commit in the marker shows that the stale folder was replaced and not merely
    // loaded.
    EXPECT_EQ(ModelCache::readRevisionMarker(installed)->commit, SpeakerSourceHub::commit);
}

TEST_F(SpeakerModelLoadTest, OfflineAStaleOrUnmarkedFolderFailsWithoutAskingTheHub) {
    // Runs once with a marker for another revision and once with none. Both must end in the same
    // error.
    for (const auto& marker : {std::optional<std::string>("old\n"), std::optional<std::string>()}) {
        fs::remove_all(installed);
        RandomModelFolder::write(installed, RandomModelFolder::Size::tiny);
        if (marker) writeFileAtomically(installed / ModelCache::revisionMarkerName, *marker);
        const auto before = snapshot(installed);
        HFClient::setOfflineMode(true);
        try {
            load();
            ADD_FAILURE() << "loaded a stale folder offline";
        } catch (const ModelFileError& error) {
            EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall) << error.what();
            // The error names the installed folder as damaged rather than reporting that the
            // network is off, and it does so without a single request.
            EXPECT_EQ(error.path(), installed);
        }
        HFClient::setOfflineMode(false);
        EXPECT_TRUE(hub.server.requests().empty());
        EXPECT_EQ(snapshot(installed), before);
    }
}

TEST_F(SpeakerModelLoadTest, AnUnmarkedFolderThatCannotBeInstalledAfreshIsNamedAsUnmarked) {
    RandomModelFolder::write(installed, RandomModelFolder::Size::tiny);
    // The tests expect nothing to listen on this port, so the connection fails at once and the
    // attempt to install afresh can't begin.
    ModelRegistry::setBaseURL("http://127.0.0.1:1");
    try {
        load();
        ADD_FAILURE() << "loaded an unmarked folder";
    } catch (const ModelFileError& error) {
        EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall) << error.what();
        EXPECT_NE(std::string(error.what()).find("damaged or unmarked"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::exists(installed / "Segmentation.gguf")) << "nothing deleted";

    // With nothing there, a network failure stays one.
    fs::remove_all(installed);
    // Only HttpError is caught. A ModelFileError would leave the test and fail it, as there is no
    // folder here that could be called damaged.
    try {
        load();
        ADD_FAILURE() << "loaded nothing";
    } catch (const HttpError&) {}
}

TEST_F(SpeakerModelLoadTest, ADamagedFolderIsConvertedAgainAndKeptWhileThatFails) {
    install();
    // The file begins with the letters a GGUF file must start with, but the 60 bytes after them
    // are no valid header, so the fault is found only when more than the first four bytes is read.
    const std::string damaged = std::string("GGUF") + std::string(60, '\x7f');
    writeFileAtomically(installed / "Segmentation.gguf", damaged);
    const auto before = snapshot(installed);

    // The hub refuses, cannot be reached, or the store is offline: the
    // second attempt fails, nothing is deleted, and the fault named is the
    // folder's, never the network's or a conversion that did not happen.
    const std::string damagedText = "The speaker models in " + installed.string() +
                                    " are damaged or unmarked: download them again";
    for (const char* road : {"refused", "unreachable", "offline"}) {
        SCOPED_TRACE(road);
        // Converted to std::string because road is a char pointer, and comparing two of those
        // compares addresses, not text.
        if (road == std::string("refused")) hub.deny(401);
        if (road == std::string("unreachable")) ModelRegistry::setBaseURL("http://127.0.0.1:1");
        if (road == std::string("offline")) HFClient::setOfflineMode(true);
        try {
            load();
            ADD_FAILURE() << "loaded a damaged folder";
        } catch (const ModelFileError& error) {
            EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall);
            EXPECT_EQ(std::string(error.what()).rfind(damagedText, 0), 0u) << error.what();
        }
        // The log must not claim a second conversion, since none took place on any of these three
        // roads.
        EXPECT_FALSE(log.contains(LogLevel::error, "downloaded and converted again"));
        EXPECT_EQ(snapshot(installed), before);
        // Undoes all three roads whichever was taken, so each round starts online with a hub that
        // answers.
        hub.deny(0);
        ModelRegistry::setBaseURL(hub.server.url(""));
        HFClient::setOfflineMode(false);
    }
    EXPECT_TRUE(log.contains(LogLevel::warning, "First load failed: Cannot load model Segmentation.gguf"));

    // Online it converts again, swaps and loads.
    EXPECT_EQ(load().size(), 3u);
    EXPECT_NE(readFile(installed / "Segmentation.gguf"), damaged);
    EXPECT_TRUE(leftovers().empty());
}

// Damage inside the data, which the header check can't see, is found when
// the models load: the folder reads as damaged, naming the file, and a
// download mends it.
TEST_F(SpeakerModelLoadTest, AWeightThatIsNotAFiniteNumberIsNamedAndMendedByDownloading) {
    install();
    const fs::path embedding = installed / "Embedding.gguf";
    {
        // The last value of the file's last tensor.
        std::fstream file(embedding, std::ios::in | std::ios::out | std::ios::binary);
        // requiredBytes is the length the header calls for, so four bytes before it lies the last
        // float: with 1000 bytes, the one at 996 to 999. Writing in place keeps the size and the
        // header, and the inner block closes the stream before the file is read again.
        file.seekp(static_cast<std::streamoff>(GgufFile::readHeader(embedding).requiredBytes) - 4);
        const float nan = std::nanf("");
        file.write(reinterpret_cast<const char*>(&nan), sizeof nan);
    }
    ASSERT_TRUE(ModelHub::holdsInstalledCopy(Repo::diarizer, installed, ModelNames::OfflineDiarizer::requiredModels()))
        << "the header reads as whole";
    const auto before = snapshot(installed);
    // Offline, the load can't mend the folder by a download, so the damage itself comes out as the
    // error.
    HFClient::setOfflineMode(true);
    try {
        load();
        ADD_FAILURE() << "loaded a NaN weight";
    } catch (const ModelFileError& error) {
        EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall);
        // Checks the start and the end of the reason and leaves the tensor's name between them
        // open.
        EXPECT_EQ(error.reason().rfind("Embedding.gguf: tensor ", 0), 0u) << error.reason();
        EXPECT_TRUE(error.reason().ends_with(" holds a value that is not a finite number")) << error.reason();
    }
    HFClient::setOfflineMode(false);
    EXPECT_EQ(snapshot(installed), before);

    // The same load online fetches, converts and swaps, and succeeds where it failed a moment ago.
    EXPECT_EQ(load().size(), 3u);
    EXPECT_NE(snapshot(installed), before);
}

// Damage that leaves every value a number, which no check of the header or
// of the values sees, differs from the SHA-256 the install recorded: the
// load names the file, the folder stays as it is, and a download mends it.
TEST_F(SpeakerModelLoadTest, AFileChangedSinceItWasInstalledIsNamedAndMendedByDownloading) {
    install();
    const auto marker = ModelCache::readRevisionMarker(installed);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->converted, ModelCache::convertedHashes(installed, ModelNames::OfflineDiarizer::requiredModels()))
        << "the install records what it converted";
    // Each case changes one file in a way that keeps it readable. The newline added to the JSON
    // file, for example, doesn't even change its meaning, so the recorded hash is the only thing
    // that can give it away.
    const struct {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"embedding data overwritten with 1e30", "Embedding.gguf",
         [](const fs::path& file) { testkit::overwriteTensorData(file, 1e30f); }},
        {"embedding data overwritten with zeros", "Embedding.gguf",
         [](const fs::path& file) { testkit::overwriteTensorData(file, 0.0f); }},
        {"segmentation data overwritten with random finite bytes", "Segmentation.gguf",
         [](const fs::path& file) { testkit::overwriteTensorData(file, testkit::randomFiniteBytes(7)); }},
        {"comparison data overwritten with zeros", "PldaRho.gguf",
         [](const fs::path& file) { testkit::overwriteTensorData(file, 0.0f); }},
        {"bytes after the end of the filter bank", "FBank.gguf",
         [](const fs::path& file) { std::ofstream(file, std::ios::app | std::ios::binary) << "extra"; }},
        {"other PLDA parameters", "plda-parameters.json",
         [](const fs::path& file) { std::ofstream(file, std::ios::app | std::ios::binary) << "\n"; }},
    };
    // Stays on through the loop, as a load online would replace the changed file instead of naming
    // it.
    HFClient::setOfflineMode(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = installed / c.file;
        const std::string whole = readFile(file);
        c.damage(file);
        ASSERT_NE(readFile(file), whole);
        ASSERT_TRUE(
            ModelHub::holdsInstalledCopy(Repo::diarizer, installed, ModelNames::OfflineDiarizer::requiredModels()))
            << "the header reads as whole";
        const auto before = snapshot(installed);
        try {
            OfflineDiarizerModels::load(models);
            ADD_FAILURE() << "loaded a changed " << c.file;
        } catch (const ModelFileError& error) {
            EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall);
            EXPECT_EQ(error.path(), installed);
            EXPECT_EQ(error.reason(), std::string(c.file) + ": its contents changed after it was installed");
        }
        EXPECT_EQ(snapshot(installed), before) << "nothing deleted";
        EXPECT_TRUE(leftovers().empty());
        // The same bytes give the recorded hash again, so the folder counts as whole for the next
        // case. The load after the loop confirms it.
        writeFileAtomically(file, whole);
    }
    HFClient::setOfflineMode(false);
    EXPECT_NO_THROW(OfflineDiarizerModels::load(models));

    // Online the load converts afresh; Download, too, converts files that
    // changed, where the same sources would otherwise count as up to date.
    testkit::overwriteTensorData(installed / "Embedding.gguf", 1e30f);
    EXPECT_EQ(load().size(), 3u);
    // Four files for the install at the top and four for this load. The loads offline fetched
    // nothing.
    EXPECT_EQ(hub.fileRequests(), 8u);
    testkit::overwriteTensorData(installed / "Embedding.gguf", 0.0f);
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);
    EXPECT_EQ(install(), ModelInstaller::Outcome::upToDate);
    // The first of the two installs converts afresh and adds four. The second finds the folder
    // whole and adds none.
    EXPECT_EQ(hub.fileRequests(), 12u);
}

// A folder marked by an earlier build records no converted files: it loads
// as it is (what was never recorded can't be vouched for now), and Download
// converts it afresh rather than take it as up to date.
TEST_F(SpeakerModelLoadTest, AFolderMarkedWithoutTheConvertedFilesLoadsAsItIs) {
    install();
    auto marker = *ModelCache::readRevisionMarker(installed);
    // Dropping the records before the marker is written leaves the revision, the commit and the
    // source hashes in place, so the folder still counts as being at the right revision.
    marker.converted.clear();
    writeFileAtomically(installed / ModelCache::revisionMarkerName, ModelCache::revisionMarkerText(marker));
    // Zeros are finite and the header stays intact, so without a recorded hash nothing tells this
    // file from a good one, and the load accepts it.
    testkit::overwriteTensorData(installed / "Embedding.gguf", 0.0f);
    const auto before = snapshot(installed);
    HFClient::setOfflineMode(true);
    EXPECT_NO_THROW(OfflineDiarizerModels::load(models));
    HFClient::setOfflineMode(false);
    EXPECT_EQ(snapshot(installed), before) << "the load writes nothing";
    EXPECT_EQ(install(), ModelInstaller::Outcome::installed);
    // The new install records the converted files, so from here on a later change would be
    // noticed.
    EXPECT_FALSE(ModelCache::readRevisionMarker(installed)->converted.empty());
}

// An install that fails is not made again by the recovery: the same files
// would be fetched and converted again to fail the same way.
TEST_F(SpeakerModelLoadTest, AFailedInstallConvertsOnce) {
    int conversions = 0;
    // The converter holds a reference to the local counter and is set for the whole process, so it
    // has to be replaced before the counter goes out of scope, as the last line of the test does.
    ModelInstaller::setConverter([&conversions](const fs::path&, const fs::path&, std::stop_token) {
        ++conversions;
        throw ModelConversionError("embedding/pytorch_model.bin: unexpected key x");
    });
    // The failure is the same in both rounds, but the error differs: over a stale folder the load
    // names the folder as damaged, and with nothing installed the conversion error itself comes
    // through.
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "over a stale folder" : "into an empty folder");
        fs::remove_all(installed);
        if (stale) {
            RandomModelFolder::write(installed, RandomModelFolder::Size::tiny);
            writeFileAtomically(installed / ModelCache::revisionMarkerName, "old\n");
        }
        const auto before = snapshot(installed);
        conversions = 0;
        // The hub's count runs on over both rounds, from 0 to 4 and from 4 to 8, so each round
        // looks at the difference.
        const auto requests = hub.fileRequests();
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const ModelFileError& error) {
            EXPECT_TRUE(stale) << error.what();
            EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall);
        } catch (const ModelConversionError& error) {
            EXPECT_FALSE(stale) << error.what();
        }
        EXPECT_EQ(conversions, 1);
        EXPECT_EQ(hub.fileRequests() - requests, 4u) << "fetched once";
        // In the first round both snapshots are empty, which shows that the failed install left no
        // file where the folder would be.
        EXPECT_EQ(snapshot(installed), before);
    }
    ModelInstaller::setConverter(testkit::randomConversion);
}

}  // namespace
}  // namespace velmarin

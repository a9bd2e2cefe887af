/*
 * Answers the "/v1" job requests of other computers by checking each one, calling the job node and
 * turning the outcome into a status with JSON, file bytes or no body. A request passes the
 * pre-routing checks, then route matching, then its handler; the handlers that touch a job or the
 * node's status start with the shared secret. The two handlers that read a body, manifest and
 * input upload, also work under a time budget that the service's stop token can end. An exception
 * that a handler lets out ends as a 500 without text. The catch-all routes at the end must stay
 * last.
 */
#include "remote/RemoteServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <httplib.h>

#include "remote/RemoteJSON.h"
#include "remote/RemoteRequestBudget.h"
#include "remote/RemoteSecretThrottle.h"
#include "remote/RemoteStatus.h"
#include "support/CancellationError.h"
#include "support/DownloadError.h"
#include "support/FileDescriptor.h"
#include "support/Logger.h"
#include "support/Text.h"

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

// The trailing space is part of the prefix, so the token begins right after it.
constexpr std::string_view bearer = "Bearer ";
// The size of the stack buffer that outputs are sent through, one piece per call of the content
// provider.
constexpr std::size_t outputReadSize = 4096;
// Paths are matched with std::regex, which recurses per character.
constexpr std::size_t longestPath = 4096;

// An upload's body ended before all of it arrived (the peer went away or
// stalled past the idle limit).
class RequestEnded : public std::runtime_error {
public:
    // The text stays on this computer: uploadFailure has no case for this type, so the peer reads
    // the general 500 reason.
    explicit RequestEnded(const std::string& what) : std::runtime_error(what) {}
};

void answerJson(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(compactJson(body), "application/json");
}

void answerRefusal(httplib::Response& response, int status, std::string reason) {
    answerJson(response, status, RemoteRefusal{std::move(reason)}.toJson());
}

// No headers and no body; the server adds its own framing.
void answerEmpty(httplib::Response& response, int status) { response.status = status; }

// Keeps the refusal a 401 even when building the JSON reason throws, for example for want of
// memory. Without the catch the exception handler would answer 500, and the sender could not tell
// a wrong secret from a broken worker. The response is reset first because it may be half filled.
void answerUnauthorized(httplib::Response& response) {
    try {
        answerRefusal(response, 401, "The shared secret does not match.");
    } catch (...) {
        response = httplib::Response{};
        answerEmpty(response, 401);
    }
}

// Too many wrong secrets: the peer is told when to ask again, in whole seconds.
void answerThrottled(httplib::Response& response, std::chrono::nanoseconds wait) {
    // Worked out once, so the sentence and the Retry-After header name the same number.
    const auto seconds = RemoteServer::retryAfterSeconds(wait);
    answerRefusal(response, 429,
                  "Too many wrong shared secrets came from this address. Check that the shared secret is the same on "
                  "both computers, then try again in " +
                      std::to_string(seconds) + (seconds == 1 ? " second." : " seconds."));
    response.set_header("Retry-After", std::to_string(seconds));
}

// True for a chunked body or a length other than zero. "Content-Length: 0" and "000" count as no
// body, while "10" and unreadable text such as "abc" count as one, because they hold a character
// that is not "0".
bool declaresBody(const httplib::Request& request) {
    if (request.has_header("Transfer-Encoding")) return true;
    const auto length = request.get_header_value("Content-Length");
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

bool hasLineBreakOrNul(std::string_view text) {
    // The length 3 is needed: built from the literal alone, the view would end at the NUL and that
    // character would not be searched for.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The media type without parameters, compared without regard to case.
bool hasMediaType(const httplib::Request& request, std::string_view expected) {
    // A missing or repeated header is refused rather than one value being picked. `expected` must
    // be given in lower case, since only the received value is lowered. "Application/JSON ;
    // charset=utf-8" is cut to "Application/JSON ", trimmed, and then matches "application/json".
    if (request.get_header_value_count("Content-Type") != 1) return false;
    std::string value = request.get_header_value("Content-Type");
    value = value.substr(0, value.find(';'));
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t");
    // Nothing but blanks before the ";" leaves no type to compare; `last` is valid whenever
    // `first` is.
    if (first == std::string::npos) return false;
    value = value.substr(first, last - first + 1);
    if (value.size() != expected.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Lowers ASCII letters only, so the result does not depend on the locale.
        const char a = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i];
        if (a != expected[i]) return false;
    }
    return true;
}

std::optional<Uuid> jobId(const httplib::Request& request) {
    // Match 0 is the whole path and match 1 the first group, so a route using this must capture
    // the job id first. The group may be empty, as in "/v1/jobs/"; whether the text is an id is
    // left to Uuid::parse, and callers answer 400 when there is none.
    if (request.matches.size() < 2) return std::nullopt;
    return Uuid::parse(request.matches[1].str());
}

std::optional<std::string> fileName(const httplib::Request& request) {
    // Needs a route whose second group is the name. The path is already decoded here, so "a%2Fb"
    // arrives as "a/b" and fails the name check instead of reaching the node.
    if (request.matches.size() < 3) return std::nullopt;
    std::string name = request.matches[2].str();
    if (!RemoteServer::isSafeFileName(name)) return std::nullopt;
    return name;
}

// Status and reason for a failed upload. Only texts meant for people leave
// this computer; file and stream errors may name local paths.
std::pair<int, std::string> uploadFailure(const std::exception_ptr& failure) {
    // Rethrows the stored exception to sort it by type. What no case returns for, such as a
    // RequestEnded, a CancellationError or another kind of DownloadError, falls through to the
    // general 500 at the end. A new RemoteUploadError case would end there too until it is given a
    // status.
    try {
        std::rethrow_exception(failure);
    } catch (const RemoteUploadError& error) {
        switch (error.errorCase()) {
        case RemoteUploadError::Case::unavailable: return {404, error.what()};
        case RemoteUploadError::Case::undeclared: return {400, error.what()};
        case RemoteUploadError::Case::duplicate: return {409, error.what()};
        case RemoteUploadError::Case::tooMany: return {429, error.what()};
        case RemoteUploadError::Case::tooLarge: return {413, error.what()};
        case RemoteUploadError::Case::empty: return {400, error.what()};
        }
    } catch (const DownloadError& error) {
        if (error.kind() == DownloadError::Kind::notEnoughSpace) {
            // The local text names this computer's volume and advises its user.
            Logger("remote-server").warning(std::string("An upload was refused: ") + error.what());
            return {500, "The receiving computer does not have enough free disk space for this upload."};
        }
    } catch (...) {}
    return {500, "The upload could not be received."};
}

}  // namespace

bool RemoteServer::authorized(std::optional<std::string_view> authorization, std::string_view secret) noexcept {
    if (!authorization || !isLongEnoughSecret(secret)) return false;
    // The prefix is compared exactly, so "bearer " fails. A value shorter than the prefix also
    // fails here, which keeps the next substr in range; a throw from it would end the process, as
    // this function is noexcept.
    if (authorization->substr(0, bearer.size()) != bearer) return false;
    const std::string_view token = authorization->substr(bearer.size());
    // The loop indexes both texts by the same position, so their lengths must agree first.
    if (token.size() != secret.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Collects differing bits and never clears them, so one unequal byte anywhere leaves the
        // result nonzero. "a" (0x61) against "c" (0x63) gives 0x02, and later equal bytes add 0.
        // There is no early exit on purpose.
        difference |= static_cast<unsigned char>(token[i]) ^ static_cast<unsigned char>(secret[i]);
    }
    // Keeps the loop from being cut short by the optimiser.
    volatile unsigned char result = difference;
    return result == 0;
}

bool RemoteServer::isSafeFileName(std::string_view name) { return RemoteJobManifest::isSafeName(name); }

std::string RemoteServer::contentType(std::string_view fileName) {
    // Only the text after the last dot counts: "a.tar.json" is JSON, "a.json.gz" and "a.JSON" are
    // not.
    const auto dot = fileName.rfind('.');
    if (dot != std::string_view::npos && fileName.substr(dot + 1) == "json") return "application/json";
    return "application/octet-stream";
}

void RemoteServer::addRoutes(httplib::Server& http, std::stop_token requests) const {
    // The handlers capture these copies and not `this`, so the shared objects live as long as the
    // routes that use them.
    const auto node = node_;
    const auto credentials = credentials_;
    const auto throttle = throttle_;
    const auto clock = options_.clock;
    const auto limit = options_.requestTimeLimit;
    // Copied so that the greeting cannot change while the service runs.
    const auto hello = compactJson(node->hello().toJson());

    // Read under the holder's lock at every request, so a newly saved secret
    // counts from the next request on. A peer that must wait is told so at
    // once and its secret is not checked (see RemoteSecretThrottle); false
    // with the refusal already in `response`.
    const auto isAuthorized = [credentials, throttle](const httplib::Request& request, httplib::Response& response) {
        // Comes before the secret is read, so even the right secret is answered 429 while its
        // address must wait. Such a request is reported through refused(), not failed(), because
        // nothing was compared.
        if (const auto wait = throttle->retryAfter(request.remote_addr)) {
            throttle->refused(request.remote_addr, *wait);
            answerThrottled(response, *wait);
            return false;
        }
        const std::string secret = credentials->current().text().value_or("");
        // Exactly one Authorization header is accepted. With two, the lookup would compare just
        // one of them and ignore the other, so both are refused.
        const bool passed = request.get_header_value_count("Authorization") == 1 &&
                            authorized(request.get_header_value("Authorization"), secret);
        if (passed) {
            throttle->succeeded(request.remote_addr);
        } else {
            throttle->failed(request.remote_addr);
            answerUnauthorized(response);
        }
        return passed;
    };
    // Called inside a handler, so each request gets its own budget while all of them share the
    // service's stop token.
    const auto budgetFor = [clock, limit, requests] { return RemoteRequestBudget(clock, limit, requests); };

    // Whatever a handler throws becomes a bare 500: an exception's text may
    // name local files and never leaves this computer.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        // Drops any status, header or body the handler had set before it threw.
        response = httplib::Response{};
        answerEmpty(response, 500);
    });

    // "100 Continue" only once the secret is known to match: a refused sender
    // gets its 401 before it sends the body.
    http.set_expect_100_continue_handler([isAuthorized](const httplib::Request& request, httplib::Response& response) {
        // The greeting needs no secret here either. A request that passes is checked again by its
        // handler, which must keep its own check because a sender need not ask for "100 Continue".
        // On refusal the status already set, 401 or 429, is returned, so the library sends that
        // answer instead of inviting the body.
        if (request.path == "/v1/hello" || isAuthorized(request, response)) return 100;
        return response.status;
    });

    // Runs before any route is matched, so the path length is checked before a regular expression
    // sees the path. Handled sends the response as it stands; Unhandled goes on to the routes.
    http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        for (const auto& [name, value] : request.headers) {
            if (hasLineBreakOrNul(name) || hasLineBreakOrNul(value)) {
                answerRefusal(response, 400, "A request header holds a line break or a NUL character.");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (request.path.size() > longestPath) {
            answerRefusal(response, 414, "The request path is too long.");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The server would hold such a body in memory before any handler runs.
        if ((request.method == "GET" || request.method == "HEAD") && declaresBody(request)) {
            answerRefusal(response, 400, "This request takes no body.");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Open to peers without the secret, so nothing confidential may be added to the greeting.
    http.Get("/v1/hello", [hello](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_content(hello, "application/json");
    });

    http.Get("/v1/status", [node, isAuthorized](const httplib::Request& request, httplib::Response& response) {
        if (!isAuthorized(request, response)) return;
        // A worker that was stopped or cut off hears from its senders again
        // here first: what they gave up meanwhile goes before it answers.
        node->sweep();
        answerJson(response, 200, node->status().toJson());
    });

    http.Post("/v1/jobs", [node, isAuthorized, budgetFor](const httplib::Request& request, httplib::Response& response,
                                                          const httplib::ContentReader& reader) {
        if (!isAuthorized(request, response)) return;
        // Checked before the body is read, so a wrong type costs no transfer.
        if (!hasMediaType(request, "application/json")) {
            return answerRefusal(response, 415, "The manifest must be sent as application/json.");
        }
        auto budget = budgetFor();
        const auto limit = node->uploadLimits().manifestBytes;
        std::string data;
        bool tooLarge = false;
        bool stopped = false;
        // The wait for the peer's bytes is left out of the handling time, so a slow connection
        // does not use it up. The stop token is still looked at for each chunk, so stopping the
        // service ends a long transfer.
        const bool complete = budget.excluding([&] {
            return reader([&](const char* bytes, std::size_t count) {
                if (budget.stopped()) {
                    stopped = true;
                    return false;
                }
                // Stops at the first chunk that would pass the limit.
                if (static_cast<std::uint64_t>(limit) - data.size() < count) {
                    tooLarge = true;
                    return false;
                }
                data.append(bytes, count);
                return true;
            });
        });
        // A callback that returns false also makes `complete` false, so both flags must be looked
        // at first; otherwise a manifest that is too large would be reported as one that ended
        // early.
        if (tooLarge) {
            return answerRefusal(response, 413, RemoteUploadError(RemoteUploadError::Case::tooLarge).what());
        }
        // Not caught in this handler, so the exception handler answers with a bare 500.
        if (stopped) throw CancellationError();
        if (!complete) {
            return answerRefusal(response, 400, "Unreadable manifest: The request body ended early.");
        }
        RemoteJobManifest manifest;
        try {
            manifest = RemoteJSON::decode<RemoteJobManifest>(data);
        } catch (const std::exception& error) {
            return answerRefusal(response, 400, std::string("Unreadable manifest: ") + error.what());
        }
        budget.check();
        const auto outcome = node->submit(manifest);
        // The node has already handled the manifest here. A failure of this check changes the
        // answer to 500 but does not undo the submit.
        budget.check();
        // A new job gets 202 and one the node already knows gets 200 with its status, so the
        // sender can tell them apart. For `known` the node must have filled in `status`, which is
        // dereferenced unchecked.
        switch (outcome.outcome) {
        case RemoteSubmitOutcome::Case::accepted: return answerJson(response, 202, RemoteAccepted{outcome.id}.toJson());
        case RemoteSubmitOutcome::Case::known: return answerJson(response, 200, outcome.status->toJson());
        case RemoteSubmitOutcome::Case::busy: return answerJson(response, 409, RemoteBusy{outcome.id}.toJson());
        case RemoteSubmitOutcome::Case::refused: return answerRefusal(response, 422, outcome.reason);
        }
    });

    // A name may hold "/" once the path is decoded, so it is matched whole and
    // then refused by the name check.
    http.Put(R"(/v1/jobs/([^/]*)/inputs/(.*))",
             [node, isAuthorized, budgetFor](const httplib::Request& request, httplib::Response& response,
                                             const httplib::ContentReader& reader) {
                 if (!isAuthorized(request, response)) return;
                 const auto id = jobId(request);
                 const auto name = fileName(request);
                 if (!id || !name) {
                     return answerEmpty(response, 400);
                 }
                 if (!hasMediaType(request, "application/octet-stream")) {
                     return answerRefusal(response, 415, "An input must be sent as application/octet-stream.");
                 }
                 auto budget = budgetFor();
                 // Declared outside the try blocks because the append, commit and abort steps
                 // below all need it. A failure in the first block has no lease to give back, so
                 // it answers without an abort.
                 RemoteUploadLease lease;
                 try {
                     budget.check();
                     lease = node->beginUpload(*id, *name);
                 } catch (...) {
                     const auto [status, reason] = uploadFailure(std::current_exception());
                     return answerRefusal(response, status, reason);
                 }
                 // From here on every failure drops the upload before the answer.
                 try {
                     std::exception_ptr refused;
                     const bool complete = budget.excluding([&] {
                         return reader([&](const char* bytes, std::size_t count) {
                             // Exceptions are kept and rethrown after the reader has returned, so
                             // none has to pass through the library's reading code. Returning
                             // false ends the reading.
                             try {
                                 if (budget.stopped()) throw CancellationError();
                                 node->appendUpload(std::string_view(bytes, count), lease);
                                 return true;
                             } catch (...) {
                                 refused = std::current_exception();
                                 return false;
                             }
                         });
                     });
                     // Goes before the test of `complete`, which is false in this case too; the
                     // other order would hide the real reason, such as a 413, behind a general
                     // 500.
                     if (refused) std::rethrow_exception(refused);
                     if (!complete) throw RequestEnded("The upload ended before all of its bytes arrived.");
                     // The last check before the input is committed: time running out here still
                     // drops the upload.
                     budget.check();
                     const auto bytes = node->commitUpload(lease);
                     answerJson(response, 200, UploadReceipt{*name, bytes}.toJson());
                 } catch (...) {
                     // Saved before the abort, so the reason for the answer is the first failure.
                     const auto failure = std::current_exception();
                     node->abortUpload(lease);
                     const auto [status, reason] = uploadFailure(failure);
                     answerRefusal(response, status, reason);
                 }
             });

    http.Post(R"(/v1/jobs/([^/]*)/start)",
              [node, isAuthorized](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader&) {
                  // The body, if any, is left unread. Taking the reader as a parameter is what
                  // keeps the library from loading it into memory first.
                  if (!isAuthorized(request, response)) return;
                  const auto id = jobId(request);
                  if (!id) return answerEmpty(response, 400);
                  const auto outcome = node->start(*id);
                  // `started` needs `status` filled in by the node. A missing input is 422, which
                  // the sender can mend by uploading it, while an unknown job is 404.
                  switch (outcome.outcome) {
                  case RemoteNode::StartOutcome::Case::started:
                      return answerJson(response, 200, outcome.status->toJson());
                  case RemoteNode::StartOutcome::Case::notReady:
                      return answerRefusal(response, 422, "The input " + outcome.input + " has not arrived.");
                  case RemoteNode::StartOutcome::Case::unknown: return answerEmpty(response, 404);
                  }
              });

    // The group stops at "/", and a route must match the whole path, so this one cannot take
    // requests for outputs.
    http.Get(R"(/v1/jobs/([^/]*))", [node, isAuthorized](const httplib::Request& request, httplib::Response& response) {
        if (!isAuthorized(request, response)) return;
        const auto id = jobId(request);
        if (!id) return answerEmpty(response, 400);
        // Sweeps before reading the status, so the answer reflects what the sweep removed.
        node->sweep();
        const auto status = node->status(*id);
        if (!status) return answerEmpty(response, 404);
        answerJson(response, 200, status->toJson());
    });

    http.Get(R"(/v1/jobs/([^/]*)/outputs/(.*))", [node, isAuthorized](const httplib::Request& request,
                                                                      httplib::Response& response) {
        if (!isAuthorized(request, response)) return;
        const auto id = jobId(request);
        const auto name = fileName(request);
        if (!id || !name) return answerEmpty(response, 400);
        const auto file = node->outputPath(*id, *name);
        if (!file) return answerEmpty(response, 404);
        // Opened without following a link and without waiting (a pipe would
        // hold this handler), then checked to be a regular file.
        auto handle = std::make_shared<FileDescriptor>(
            ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat info {};
        // Type and size are read from the open descriptor, not from the path, so they belong to
        // the very file that is sent even if the path is replaced meanwhile.
        if (handle->get() < 0 || ::fstat(handle->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            throw std::system_error(errno ? errno : EISDIR, std::generic_category(), "Couldn't open " + file->string());
        }
        response.status = 200;
        // The provider runs after this handler has returned; its copy of the shared handle keeps
        // the descriptor open until then. The length announced to the peer is the size at opening.
        response.set_content_provider(static_cast<std::size_t>(info.st_size), contentType(*name),
                                      [handle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          char buffer[outputReadSize];
                                          const auto wanted = std::min(length, sizeof buffer);
                                          // Reads at the offset the library asks for, so no file
                                          // position is kept between calls. A file of 10000 bytes
                                          // goes out as 4096, 4096 and 1808 when each read is
                                          // full; a short read is fine, as the next call continues
                                          // after the bytes written.
                                          const auto got = ::pread(handle->get(), buffer, wanted,
                                                                   static_cast<off_t>(offset));
                                          // Zero means the file became shorter than announced, a
                                          // negative value a read error. Both end the transfer,
                                          // since the promised length can no longer be met.
                                          if (got <= 0) return false;
                                          return sink.write(buffer, static_cast<std::size_t>(got));
                                      });
    });

    http.Delete(R"(/v1/jobs/([^/]*))",
                [node, isAuthorized](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader&) {
                    if (!isAuthorized(request, response)) return;
                    const auto id = jobId(request);
                    if (!id) return answerEmpty(response, 400);
                    // A 204 carries no body, so success and an unknown job differ by status alone.
                    answerEmpty(response, node->deleteJob(*id) ? 204 : 404);
                });

    // Without a route that takes a body as a stream, the library would read a
    // body whole into memory before answering 404.
    const auto notFound = [](const httplib::Request&, httplib::Response& response, const httplib::ContentReader&) {
        answerEmpty(response, 404);
    };
    // The library tries routes in the order they were added and ".*" matches every path, so a
    // Post, Put, Patch or Delete route added below these would never run. Get needs no such entry,
    // because the pre-routing check has already refused GET and HEAD requests that declare a body.
    http.Post(".*", notFound);
    http.Put(".*", notFound);
    http.Patch(".*", notFound);
    http.Delete(".*", notFound);
}

}  // namespace velmarin

/*
 * Builds valid catalogue JSON afresh on each call, so that a test can change or erase one key
 * without touching another test's data.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velmarin::sharingtest {

// A catalogue package as the site lists it.
inline nlohmann::json packageJson(std::int64_t id = 7, std::string download = "https://cdn.example.org/p.zip") {
    // nlohmann::json reads a braced list of pairs that start with a string as an object. The
    // dimensions have one more pair of braces around such a list, which makes them an array
    // holding one object.
    return {
        {"id", id},
        {"submitter", "ana"},
        {"version", 2},
        {"episodes", 10},
        {"transcripts", 9},
        {"analyses", 8},
        {"diarizations", 7},
        {"speakers", 3},
        {"dimensions", {{{"key", "guests"}, {"label", "Guests"}, {"kind", "people"}}}},
        {"provider", "anthropic"},
        {"model", "m"},
        {"prompt", "Find the guests."},
        {"fingerprint", "f00d"},
        {"size", 0},
        {"sha256", ""},
        {"downloads", 12},
        {"appVersion", "1.13.2"},
        {"exportedAt", "2026-03-01T10:00:00Z"},
        {"download", std::move(download)},
    };
}

// A catalogue podcast with one package.
inline nlohmann::json podcastJson(std::string slug = "show", bool isPrivate = false) {
    // The braces around packageJson() are meant to give an array of one, which the tests reach as
    // packages[0].
    return {
        {"slug", slug},
        {"title", "The " + slug},
        {"author", "Someone"},
        {"summary", "About things"},
        {"homepage", "https://show.example.org/"},
        {"feedURL", "https://show.example.org/feed.xml"},
        {"isPrivate", isPrivate},
        {"packages", {packageJson()}},
    };
}

}  // namespace velmarin::sharingtest

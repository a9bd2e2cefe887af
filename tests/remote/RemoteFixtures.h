/*
 * Builds ready-made job manifests and specs for the remote tests. manifestOf fills in what the
 * three kinds share, and the transcribe, diarize and analyze builders each add the one spec that
 * goes with their kind. Titles, date and id are constants, so tests can spell out expected log
 * lines and paths.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "remote/RemoteJobManifest.h"
#include "support/IsoDate.h"
#include "support/Uuid.h"

namespace velmarin::testing {

// Shifting a 64-bit one keeps multiples such as 4 * gib from overflowing a 32-bit int.
inline constexpr std::int64_t gib = std::int64_t{1} << 30;

// The text must be a date that parses, because the result is dereferenced directly.
inline TimePoint at(const char* isoDate) { return *parseIsoDate(isoDate); }

inline RemoteJobManifest manifestOf(RemoteJobKind kind, std::vector<std::string> inputs) {
    RemoteJobManifest manifest;
    // The id is the same in each manifest, so a test that needs distinct jobs sets its own.
    manifest.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    manifest.kind = kind;
    manifest.title = "Episode 12";
    manifest.podcastTitle = "The Show";
    manifest.episodeKey = "https://example.com/ep12.mp3";
    manifest.createdAt = at("2025-03-01T09:30:00Z");
    manifest.inputs = std::move(inputs);
    return manifest;
}

inline RemoteTranscribeSpec transcribeSpec(std::string model = "ggml-base.bin") {
    RemoteTranscribeSpec spec;
    spec.modelFileName = std::move(model);
    return spec;
}

inline RemoteAnalyzeSpec analyzeSpec(LLMProviderKind provider = LLMProviderKind::anthropic) {
    RemoteAnalyzeSpec spec;
    spec.config = AnalyzerConfig::standard("The Show");
    // Set after standard(), so the argument decides the provider.
    spec.config.provider = provider;
    spec.podcastTitle = "The Show";
    spec.episodeTitle = "Episode 12";
    spec.showNotes = "Notes";
    return spec;
}

inline RemoteJobManifest transcribeManifest(std::vector<std::string> inputs = {"audio.m4a"}) {
    auto manifest = manifestOf(RemoteJobKind::transcribe, std::move(inputs));
    manifest.transcribe = transcribeSpec();
    return manifest;
}

inline RemoteJobManifest diarizeManifest(std::vector<std::string> inputs = {"audio.mp3"}) {
    auto manifest = manifestOf(RemoteJobKind::diarize, std::move(inputs));
    manifest.diarize = RemoteDiarizeSpec{};
    return manifest;
}

inline RemoteJobManifest analyzeManifest(std::vector<std::string> inputs = {"transcript.json"}) {
    auto manifest = manifestOf(RemoteJobKind::analyze, std::move(inputs));
    manifest.analyze = analyzeSpec();
    return manifest;
}

}  // namespace velmarin::testing

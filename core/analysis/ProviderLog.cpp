/*
 * Keeps recent service failures in memory and appends each one as text to a log file that is
 * rotated by size. Recording builds the entry on the calling thread and posts it to the main
 * queue, where it joins the list, observers are notified and the file is written, in that order.
 * File errors are swallowed, so the list can hold entries that the file lacks.
 */
#include "analysis/ProviderLog.h"

#include "support/Text.h"

#include <ctime>
#include <fstream>

namespace velmarin {

namespace {

constexpr std::size_t bodyCharacters = 2000;

}  // namespace

std::string ProviderLog::Entry::stamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // localtime_r fills this local struct, while std::localtime would use a buffer shared between
    // threads.
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string(buffer, length);
}

std::string ProviderLog::Entry::text() const {
    std::string text = stamp(at()) + "  " + incident.summaryHeader();
    if (!episode.empty()) text += "  " + episode;
    text += "  \xE2\x86\x92 " + action;  // "  → "
    text += "\n  message: " + incident.message;
    for (const auto& [name, value] : incident.headers) text += "\n  " + name + ": " + value;
    if (!incident.body.empty()) {
        std::string body = incident.body;
        // Line feeds become spaces so that a body of several lines does not break up the entry.
        for (char& c : body) {
            if (c == '\n') c = ' ';
        }
        // A second limit, in characters, on a body the incident has already cut by bytes.
        text += "\n  body: " + text::graphemePrefix(body, bodyCharacters);
    }
    return text;
}

ProviderLog::ProviderLog(std::filesystem::path filePath, std::shared_ptr<MainQueue> mainQueue)
    : filePath_(std::move(filePath)), mainQueue_(std::move(mainQueue)), self_(std::make_shared<ProviderLog*>(this)) {}

// Posted closures hold a weak pointer to this cell, so an entry whose turn comes after the log is
// gone is dropped.
ProviderLog::~ProviderLog() { *self_ = nullptr; }

void ProviderLog::record(ProviderIncident incident, std::string episode, std::string action) {
    Entry entry{Uuid::random(), std::move(incident), std::move(episode), std::move(action)};
    std::weak_ptr<ProviderLog*> self = self_;
    // The closure is mutable so that the entry can be moved out of it instead of copied.
    mainQueue_->post([self, entry = std::move(entry)]() mutable {
        if (const auto log = self.lock(); log && *log) (*log)->append(std::move(entry));
    });
}

void ProviderLog::append(Entry entry) {
    // Rendered first, because the entry is moved into the list on the next line.
    const std::string text = entry.text() + "\n\n";
    recent_.push_back(std::move(entry));
    if (recent_.size() > keep) {
        // Drops from the front, where the oldest are: a 51st entry pushes out the first.
        recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(recent_.size() - keep));
    }
    observers_.notify();
    write(text);
}

// Empties the list in memory; the file keeps its entries.
void ProviderLog::clear() {
    recent_.clear();
    observers_.notify();
}

bool ProviderLog::fileExists() const {
    std::error_code error;
    return std::filesystem::exists(filePath_, error);
}

void ProviderLog::write(const std::string& text) const {
    std::error_code error;
    std::filesystem::create_directories(filePath_.parent_path(), error);
    if (error) return;
    const auto size = std::filesystem::file_size(filePath_, error);
    // A file that does not exist yet sets the error and skips rotation. The size is checked before
    // writing, so the file can pass the limit by its last entry.
    if (!error && size > rotateAt) {
        auto older = filePath_;
        // One older file is kept: "providers.log" becomes "providers.log.1" and replaces the
        // previous one.
        older += ".1";
        std::filesystem::remove(older, error);
        std::filesystem::rename(filePath_, older, error);
        if (error) return;
    }
    std::ofstream file(filePath_, std::ios::binary | std::ios::app);
    if (!file) return;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace velmarin

/*
 * Plays library episodes through one player and keeps the speaker card and caption words in step
 * with what it plays. A play request looks the episode up in the background, then starts the
 * player on the main thread if no newer request came. A change of the loaded item or of its
 * revision numbers starts a second background read, whose result lands in nowSpeaking. From there
 * signals refresh the card and the captions, and the pictures are decoded ahead. Each result is
 * matched against the current request or item first, because the player may have moved on
 * meanwhile.
 */
#include "model/player/PlaybackController.h"

#include <nlohmann/json.hpp>

#include "feeds/ParsedFeed.h"
#include "model/LibraryController.h"
#include "model/speakers/SpeakersController.h"
#include "pipeline/AudioFiles.h"
#include "platform/EpisodeName.h"
#include "platform/ImageStore.h"
#include "rules/PlayerRules.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerImages.h"
#include "support/DownloadError.h"
#include "support/ErrorText.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {

namespace {

// What the look-up of an episode to play found, off the GUI thread.
struct PlayLookup {
    // The value nothing also covers an episode the store does not know; it ends the request
    // without a message, while failed, noAudio and notWebAudio each present one.
    enum class Outcome { nothing, failed, noAudio, notWebAudio, found } outcome = Outcome::nothing;
    std::exception_ptr error;
    std::string title;
    PlayerController::NowPlaying item;
    double position = 0;
};

// The speaker data of one episode, read off the GUI thread.
struct SpeakerData {
    // Set by the read itself, which tells a finished read that found no files from a default
    // SpeakerData. Only the former may replace the registry and pictures already held.
    bool ran = false;
    std::optional<SpeakerTimeline> timeline;
    std::vector<SubtitleWord> words;
    SpeakerRegistry registry;
    std::map<Uuid, std::filesystem::path> pictures;
};

std::string fileAddress(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

PlaybackController::PlaybackController(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), speakers_(dependencies.speakers), work_(dependencies.work),
      defaults_(std::move(dependencies.defaults)), traceSquare_(std::move(dependencies.traceSquare)),
      images_(&ImageStore::shared()) {
    player_ = new PlayerController(std::move(dependencies.engine), this);
    subtitles_ = new SubtitleAreaModel(work_, std::move(dependencies.measureCaption), this);
    // The words go over together with the key of their episode; without a loaded item both are
    // empty.
    connect(this, &PlaybackController::subtitleWordsChanged, this, [this] {
        const auto* item = player_->item();
        subtitles_->setWords(item ? item->key : std::string(), subtitleWords());
    });

    // The order matters: clearing cardTraced_ first lets refreshCard trace the new item even if
    // its card equals the old one. The words are announced at once because subtitleWords turns
    // empty as soon as the item no longer matches nowSpeaking.
    connect(player_, &PlayerController::nowPlayingChanged, this, [this] {
        cardTraced_ = false;
        reloadWhenKeyChanged();
        refreshCard();
        emit subtitleWordsChanged();
    });
    connect(player_, &PlayerController::currentTimeChanged, this, &PlaybackController::refreshCard);
    connect(this, &PlaybackController::nowSpeakingChanged, this, [this] {
        refreshCard();
        emit subtitleWordsChanged();
    });
    // These signals do not say here which episode they concern; reloadWhenKeyChanged compares the
    // numbers and reads again only if the loaded one is affected.
    for (auto signal : {&LibraryController::transcriptRevisionsChanged, &LibraryController::diarizationRevisionsChanged,
                        &LibraryController::importRevisionsChanged}) {
        connect(&library_, signal, this, &PlaybackController::reloadWhenKeyChanged);
    }
    connect(&speakers_, &SpeakersController::speakerRevisionsChanged, this, &PlaybackController::reloadWhenKeyChanged);
    // The podcast that plays is being removed: nothing of it plays on.
    const auto stopRemoved = [this] {
        // Clearing nowSpeaking is a step of its own, since reloadWhenKeyChanged starts no load
        // without an item and would leave the old timeline and words in place.
        const auto* item = player_->item();
        if (!item || !library_.removing->contains(item->podcastID)) return;
        player_->stop();
        nowSpeaking.set(std::nullopt);
    };
    connect(&library_, &LibraryController::removingChanged, this, stopRemoved);
    connect(&speakers_, &SpeakersController::speakerRegistriesChanged, this, &PlaybackController::refreshCard);
    // Forwarded directly: the card is worked out without the pictures, so refreshCard could find
    // it unchanged and cardPicture would not be read again.
    connect(&speakers_, &SpeakersController::speakerImagesChanged, this, &PlaybackController::speakerCardChanged);
}

void PlaybackController::play(const QString& podcast, const QString& key, double seconds) {
    const auto id = Uuid::parse(podcast.toStdString());
    if (!id) return;
    // Zero is a real time and starts at the beginning; -1, like any negative number, means the
    // stored position.
    play(*id, key.toStdString(), seconds >= 0 ? std::optional<double>(seconds) : std::nullopt);
}

void PlaybackController::play(const Uuid& podcast, const std::string& key, std::optional<double> at) {
    const auto entry = library_.entry(podcast);
    if (!entry) return;
    // Only the latest request plays: looks-up finish in any order.
    const auto request = ++playRequests_;
    // The request number has already gone up, so a seek also overrides a pending look-up: if
    // request 4 is still searching, this seek is 5 and the result of 4 is dropped. Without a time,
    // even the loaded episode goes through the look-up, which fetches its stored position.
    if (at && isLoaded(podcast, key)) {
        player_->playFrom(*at);
        return;
    }
    PodcastLibrary& library = library_.library();
    library_.withPodcast<PlayLookup>(
        podcast, PlayLookup{},
        [&library, entry = *entry, key](std::stop_token stop) {
            // This part runs off the main thread and so touches no member of the controller;
            // everything it learns, errors included, travels back in the PlayLookup.
            PlayLookup found;
            try {
                const auto episode = library.store(entry)->episodeRef(key);
                if (!episode) return found;
                const std::string title = episodeName(*episode);
                std::string address;
                // A file on disk wins over the feed's link, so a downloaded episode plays without
                // the network.
                if (const auto file = AudioFiles::localPath(*episode, entry.folder())) {
                    address = fileAddress(*file);
                } else if (episode->enclosureURL && episode->enclosureURL->isHttpOrHttps()) {
                    address = episode->enclosureURL->text();
                } else if (episode->enclosureURL) {
                    // Stored from a feed read before such links were dropped: a
                    // local file, a share or a stream the feed has no business naming.
                    found.outcome = PlayLookup::Outcome::notWebAudio;
                    found.title = title;
                    return found;
                } else {
                    found.outcome = PlayLookup::Outcome::noAudio;
                    found.title = title;
                    return found;
                }
                const auto snapshot = library.snapshot(entry, stop);
                std::optional<std::string> artwork;
                // Artwork is optional: without a snapshot or an image link the episode still
                // plays.
                if (snapshot && snapshot->imageURL) artwork = snapshot->imageURL->text();
                found.item = PlayerController::NowPlaying{
                    entry.id, key, title, entry.title, std::move(address), std::move(artwork)};
                found.position = episode->playbackPosition;
                // Set last, so an exception on the way can never pass off a half-filled item as
                // found.
                found.outcome = PlayLookup::Outcome::found;
            } catch (...) {
                found.outcome = PlayLookup::Outcome::failed;
                found.error = std::current_exception();
            }
            return found;
        },
        [this, podcast, at, request](PlayLookup found) {
            // Checked before the outcome, so an overridden request shows no error message either.
            if (request != playRequests_) return;
            switch (found.outcome) {
            case PlayLookup::Outcome::nothing: return;
            case PlayLookup::Outcome::failed: library_.present(found.error, "Can't play this episode"); return;
            case PlayLookup::Outcome::noAudio:
                library_.presentedError.set(
                    PresentedError{Uuid::random(), "Can't play " + found.title, DownloadError::noEnclosure().what()});
                return;
            case PlayLookup::Outcome::notWebAudio:
                library_.presentedError.set(
                    PresentedError{Uuid::random(), "Can't play " + found.title, PlayerRules::notAWebAddress});
                return;
            case PlayLookup::Outcome::found: break;
            }
            // The podcast may have closed while its episode was looked up.
            if (!library_.library().lifetime().isOpen(podcast)) return;
            // A requested time wins over the stored one: with 300 stored, a request for 90 starts
            // at 90, and one without a time at 300.
            player_->play(found.item, at.value_or(found.position));
        });
}

bool PlaybackController::isLoaded(const Uuid& podcast, const std::string& key) const {
    const auto* item = player_->item();
    return item && item->podcastID == podcast && item->key == key;
}

void PlaybackController::stopIfPlayingFile(const Uuid& podcast, const std::string& key) {
    if (isLoaded(podcast, key) && player_->isLocalFile()) player_->stop();
}

std::optional<PlaybackController::LoadKey> PlaybackController::loadKey() const {
    const auto* item = player_->item();
    if (!item) return std::nullopt;
    // A podcast missing from a table counts as 0, so the first revision above 0 changes the key.
    const auto count = [&](const std::map<Uuid, std::int64_t>& table) {
        const auto found = table.find(item->podcastID);
        return found == table.end() ? 0 : found->second;
    };
    // Two of the numbers belong to the episode and two to its whole podcast. If the transcript
    // revision goes from 2 to 3, the key differs and the data is read again; a change to another
    // podcast leaves it equal.
    return LoadKey{item->podcastID,
                   item->key,
                   library_.transcriptRevision(item->podcastID, item->key),
                   library_.diarizationRevision(item->podcastID, item->key),
                   count(speakers_.speakerRevisions.get()),
                   count(library_.importRevisions.get())};
}

void PlaybackController::reloadWhenKeyChanged() {
    const auto key = loadKey();
    if (key == loadedKey_) return;
    // Stored before the load starts, so further signals with the same numbers do not start a
    // second one. An empty key is stored too, which makes the same episode load afresh when it is
    // played again after a stop.
    loadedKey_ = key;
    if (key) loadNowSpeaking();
}

void PlaybackController::loadNowSpeaking(std::function<void()> done) {
    const auto* item = player_->item();
    const auto entry = item ? library_.entry(item->podcastID) : std::nullopt;
    if (!item || !entry) {
        // With nothing to read, done is called before this method returns, not later.
        nowSpeaking.set(std::nullopt);
        if (done) done();
        return;
    }
    // A copy, because the player's item may be another one by the time the read ends; the result
    // is compared with it.
    const auto playing = *item;
    library_.withPodcast<SpeakerData>(
        playing.podcastID, SpeakerData{},
        [folder = entry->folder(), key = playing.key](std::stop_token) {
            SpeakerData data;
            data.ran = true;
            // Without a diarization the timeline stays empty and the words can still be shown.
            if (const auto diarization = DiarizationFiles::load(EpisodeKey::fileStem(key), folder)) {
                data.timeline.emplace(*diarization, SpeakerTimeline::hold);
            }
            try {
                if (const auto transcript = TranscriptFiles::loadForKey(key, folder)) {
                    data.words = Subtitles::words(*transcript);
                }
            } catch (...) {
                // An unreadable transcript only means no subtitles.
            }
            data.registry = SpeakerRegistry::load(folder);
            data.pictures = SpeakerImages::all(folder);
            return data;
        },
        [this, playing, done = std::move(done)](SpeakerData data) {
            const auto* now = player_->item();
            if (data.ran && now && *now == playing) {
                const Uuid podcast = playing.podcastID;
                // The registry and pictures go in before nowSpeaking, so the card worked out from
                // the new timeline already finds the names and pictures that belong to it.
                speakers_.speakerRegistries.change(
                    [&](auto& table) { table.insert_or_assign(podcast, std::move(data.registry)); });
                // Replaced only when different, so a reload with the same pictures does not make
                // views fetch them again.
                if (speakers_.speakerImages->count(podcast) == 0 ||
                    speakers_.speakerImages->at(podcast) != data.pictures) {
                    speakers_.speakerImages.change(
                        [&](auto& table) { table.insert_or_assign(podcast, std::move(data.pictures)); });
                }
                // Taken before the timeline is moved into nowSpeaking on the next line. Without a
                // timeline the player gets an empty list, which replaces the previous episode's
                // boundaries.
                std::vector<double> boundaries = data.timeline ? data.timeline->boundaries() : std::vector<double>{};
                nowSpeaking.set(NowSpeaking{podcast, playing.key, std::move(data.timeline), std::move(data.words)});
                player_->setBoundaries(std::move(boundaries));
                // Needs nowSpeaking and the picture table as just set, since it takes its speakers
                // and files from them.
                readImagesAhead(playing);
            }
            if (done) done();
        });
}

namespace {

// One picture after another on the store's threads, each awaited before the
// next; a newer chain's generation stops this one.
void readOneAfterAnother(ImageStore& store, std::shared_ptr<const std::vector<QUrl>> urls, std::size_t next,
                         std::shared_ptr<std::atomic<std::uint64_t>> generation, std::uint64_t mine) {
    // With three addresses the calls run with next at 0, 1 and 2, and the one at 3 ends the chain.
    // A picture already being loaded is not cancelled; the generation is looked at only between
    // pictures. The shared pointers keep the list and the counter alive across the callbacks, but
    // the store is held by reference and must outlive the chain.
    if (next >= urls->size() || generation->load() != mine) return;
    store.load((*urls)[next], PlaybackController::squarePixelSize,
               [&store, urls, next, generation, mine](const std::optional<QImage>&) {
                   readOneAfterAnother(store, urls, next + 1, generation, mine);
               });
}

}  // namespace

// Decodes what the square will show before it is asked for, so a change of
// speaker finds its picture ready: the artwork, then the pictures of the
// episode's named speakers in the timeline's order.
void PlaybackController::readImagesAhead(const PlayerController::NowPlaying& playing) {
    const auto mine = ++*readAheadGeneration_;
    auto urls = std::make_shared<std::vector<QUrl>>();
    if (playing.artworkURL && !playing.artworkURL->empty())
        urls->emplace_back(QString::fromStdString(*playing.artworkURL));
    if (const auto& speaking = nowSpeaking.get(); speaking && speaking->timeline) {
        for (const auto& speaker : speaking->timeline->speakerIDs()) {
            // Speakers without a picture are skipped, as the square has nothing of theirs to
            // decode.
            if (const auto picture = speakerImage(playing.podcastID, speaker)) {
                urls->push_back(QUrl::fromLocalFile(QString::fromStdString(picture->string())));
            }
        }
    }
    readOneAfterAnother(*images_, std::move(urls), 0, readAheadGeneration_, mine);
}

SpeakerCard PlaybackController::speakerCard() const {
    const auto* item = player_->item();
    const auto& speaking = nowSpeaking.get();
    // Between a change of item and the end of its load, nowSpeaking still describes the previous
    // episode. The comparison shows the podcast's card for that time instead of a speaker from the
    // wrong timeline.
    if (!item || !speaking || !speaking->timeline || speaking->podcastID != item->podcastID ||
        speaking->key != item->key) {
        return SpeakerCard::podcast();
    }
    const auto& registries = speakers_.speakerRegistries.get();
    const auto registry = registries.find(item->podcastID);
    if (registry == registries.end()) return speaking->timeline->card(player_->currentTime.get(), SpeakerRegistry{});
    return speaking->timeline->card(player_->currentTime.get(), registry->second);
}

const std::vector<SubtitleWord>& PlaybackController::subtitleWords() const {
    // The method returns a reference, so the empty case needs a list that outlives the call. The
    // other reference points into nowSpeaking and holds only until that is next set.
    static const std::vector<SubtitleWord> none;
    const auto* item = player_->item();
    const auto& speaking = nowSpeaking.get();
    if (!item || !speaking || speaking->podcastID != item->podcastID || speaking->key != item->key) return none;
    return speaking->words;
}

std::optional<std::filesystem::path> PlaybackController::speakerImage(const Uuid& podcast, const Uuid& speaker) const {
    const auto& images = speakers_.speakerImages.get();
    const auto pictures = images.find(podcast);
    if (pictures == images.end()) return std::nullopt;
    const auto found = pictures->second.find(speaker);
    if (found == pictures->second.end()) return std::nullopt;
    return found->second;
}

// Runs at each time change of the player, so the signal goes out only when the card differs. card_
// is assigned first because the views' answer to the signal is to read cardName, cardColour and
// cardPicture, which use it.
void PlaybackController::refreshCard() {
    const SpeakerCard card = speakerCard();
    const bool changed = card != card_;
    if (changed) {
        card_ = card;
        emit speakerCardChanged();
    }
    // Traces each change, and also the first refresh of a new item whose card stayed the same.
    // Without an item cardTraced_ stays false, so that first trace is not used up.
    if (player_->item() && traceSquare_ && (changed || !cardTraced_)) {
        cardTraced_ = true;
        traceSquare_(PlayerRules::squareTrace(card_, player_->currentTime.get()));
    }
}

// Without a settings store the subtitles are on and setSubtitlesOn changes nothing.
bool PlaybackController::subtitlesOn() const { return !defaults_ || defaults_->boolValue(subtitlesKey, true); }

void PlaybackController::setSubtitlesOn(bool on) {
    if (!defaults_ || on == subtitlesOn()) return;
    defaults_->set(subtitlesKey, on);
    emit subtitlesOnChanged();
}

QString PlaybackController::subtitlesSymbol() const {
    return QString::fromStdString(PlayerRules::subtitlesButton(subtitlesOn()).symbol);
}

QString PlaybackController::subtitlesHelp() const {
    return QString::fromStdString(PlayerRules::subtitlesButton(subtitlesOn()).help);
}

int PlaybackController::subtitleSecond(double seconds) {
    return static_cast<int>(PlayerRules::subtitleSecond(seconds));
}

QString PlaybackController::cardName() const {
    const auto* item = player_->item();
    return QString::fromStdString(PlayerRules::squareName(card_, item ? item->podcastTitle : std::string()));
}

// A card without a face has no rank and gives 0.
int PlaybackController::cardColour() const { return card_.face() ? PlayerRules::colourIndex(card_.face()->rank) : 0; }

QUrl PlaybackController::cardPicture() const {
    const auto* item = player_->item();
    // The address is empty without an item, for a card without a face, and for a speaker who has
    // no picture.
    if (!item || !card_.face()) return {};
    const auto picture = speakerImage(item->podcastID, card_.face()->speakerID);
    return picture ? QUrl::fromLocalFile(QString::fromStdString(picture->string())) : QUrl();
}

}  // namespace velmarin::app

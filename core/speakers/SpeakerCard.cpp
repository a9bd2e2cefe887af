/*
 * Builds the card for a speaker and marks guessed names with a question mark.
 */
#include "speakers/SpeakerCard.h"

namespace velmarin {

std::string SpeakerCard::Face::label() const { return isGuess ? name + "?" : name; }

SpeakerCard SpeakerCard::speaker(Face face) {
    SpeakerCard card;
    card.face_ = std::move(face);
    return card;
}

}  // namespace velmarin

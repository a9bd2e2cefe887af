/*
 * Joins strings into an English list; two items return early, since the loop would put a comma
 * before their "and".
 */
#include "rules/ConjunctionList.h"

namespace velmarin::app {

std::string conjunctionList(const std::vector<std::string>& items) {
    if (items.size() <= 1) return items.empty() ? std::string() : items.front();
    if (items.size() == 2) return items[0] + " and " + items[1];
    std::string text;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) text += items[i] + ", ";
    return text + "and " + items.back();
}

}  // namespace velmarin::app

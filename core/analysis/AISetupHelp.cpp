/*
 * Builds a ready-written question, in the user's own voice, that asks a chat assistant for help in
 * setting up the chosen kind of model provider. The entry point switches on the provider: the two
 * hosted services share one template, Ollama has its own that can include the computer's hardware,
 * and the manual kind gets a fixed text. Nothing is kept between calls, so the result depends on
 * the arguments and the host constants alone.
 */
#include "analysis/AISetupHelp.h"

namespace velmarin::AISetupHelp {

namespace {

// One flag picks the host, the company and the subscription names together, so both services get
// the same five steps.
std::string hosted(bool anthropic) {
    const std::string host(anthropic ? anthropicConsoleHost : openAIConsoleHost);
    std::string text = "I want to use the ";
    text += anthropic ? "Anthropic" : "OpenAI";
    text += " API from a Linux app called Velmarin, which sends podcast transcripts to a model and gets back tags for "
            "each episode. I've never set up an API key. Walk me through it step by step, for a beginner, naming each "
            "page and button as ";
    text += host;
    text += " shows it today:\n\n1. Creating an account on ";
    text += host;
    text += ", and whether it is separate from ";
    text += anthropic ? "a Claude Pro or Max subscription" : "a ChatGPT Plus or Pro subscription";
    text += " (does one pay for the other?).\n2. Adding a payment method and a small amount of prepaid credit, such as "
            "$5 or $10.\n3. Setting a monthly spending limit or turning off automatic top-ups, so I can never get a "
            "surprise bill.\n4. Creating a secret API key to paste into the app, and what to name it.\n5. Keeping the "
            "key safe, and what to do if I think it leaked.";
    // Continues step 5 on the same line, hence the leading space; without the flag the list ends
    // at "leaked."
    if (anthropic) {
        text += " If my key belongs to more than one workspace, tell me where to find the workspace ID, which the app "
                "also asks for.";
    }
    text += "\n\nKeep it short, and ask me if you need to know anything about my account.";
    return text;
}

// With hardware "16 GB of memory" the text reads "My computer: 16 GB of memory."; the full stop is
// added here. With nullopt a bracketed blank stays for the user to fill in.
std::string local(const std::optional<std::string>& hardware) {
    std::string text =
        "I want to run an AI model on my own computer with Ollama, for a Linux app called Velmarin. Velmarin sends "
        "Ollama a "
        "podcast episode's transcript (often 50,000 to 150,000 characters) with instructions, and asks for an answer "
        "in JSON. ";
    if (hardware) {
        text += "My computer: " + *hardware + ".";
    } else {
        text += "My computer: [model, processor, and memory, from the system's About page].";
    }
    // Starts with a space because both branches above end in a full stop.
    text +=
        " Walk me through it step by step, for a beginner:\n\n1. Installing Ollama on Linux and checking that it "
        "is running.\n2. Which models would fit in my computer's memory, read a long text well, and follow "
        "instructions "
        "to answer in JSON. Suggest two or three to try, smallest first, with the size of each download.\n3. "
        "Downloading one with `ollama pull`, and trying it from a terminal.\n4. What to do if a long transcript makes "
        "it slow or runs out of memory.\n5. Optionally, letting other computers on my home network use this Ollama, "
        "and "
        "the address they would use.\n\nKeep it short, and ask me if you need to know more about my computer.";
    return text;
}

}  // namespace

std::string prompt(LLMProviderKind provider, const std::optional<std::string>& hardware) {
    switch (provider) {
    case LLMProviderKind::anthropic: return hosted(true);
    case LLMProviderKind::openAI: return hosted(false);
    case LLMProviderKind::ollama: return local(hardware);
    // Leaves the switch for the return below, which also catches a value outside the enumerators.
    // With no default label, compilers can warn when a new kind is not handled.
    case LLMProviderKind::manual: break;
    }
    return "A Linux app called Velmarin will give me a long piece of text to paste into a chat with you: instructions, "
           "then a podcast episode's transcript. I'm to copy your answer, which should be JSON, back into the app. "
           "Tell "
           "me briefly how to start a new chat, paste a long text, and copy your whole answer with one button, in the "
           "app or web page I am using now.";
}

}  // namespace velmarin::AISetupHelp

// What sd_nivora does with a message before its first piece can be spoken:
// the SSML read into device text and marks, then cut into pieces. Timed for
// texts that double in size, so that the time per megabyte shows whether the
// work grows linearly; one JSON line per text kind and size, each with the
// figure at the smallest size of its kind as its baseline.
//
//   speechd_message_figures [MAX_MB]    (default 16, the module's bound)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "message_plan.h"
#include "protocol.h"

namespace {

using namespace nivora::speechd;

struct Kind {
    const char* name;
    std::string (*make)(std::size_t bytes);
};

std::string WordsInLines(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += "Line " + std::to_string(i) + " of many words to say.\n";
    }
    return text;
}

std::string SentencesWithMarks(std::size_t bytes) {
    std::string text = "<speak>";
    for (int i = 0; text.size() < bytes; ++i) {
        text += "Sentence " + std::to_string(i) + " says a few words.<mark name=\"__spd_" +
                std::to_string(i) + "\"/> ";
    }
    return text + "</speak>";
}

std::string AngleBrackets(std::size_t bytes) { return std::string(bytes, '<'); }

// A '>' at the end, but inside a quote: no '<' ends its tag.
std::string AngleBracketsBeforeAQuotedEnd(std::size_t bytes) {
    return std::string(bytes - 2, '<') + "\">";
}

std::string Ampersands(std::size_t bytes) { return std::string(bytes, '&'); }

double SecondsToPrepare(const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Piece> pieces =
        PlanPieces(SpokenItemsOfMessage(MessageKind::kText, text, SpeechSettings{}));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (pieces.empty()) std::abort();  // there is always a last piece
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t maxMegabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const Kind kinds[] = {{"words in lines", WordsInLines},
                          {"sentences with marks", SentencesWithMarks},
                          {"angle brackets", AngleBrackets},
                          {"angle brackets before a quoted '>'", AngleBracketsBeforeAQuotedEnd},
                          {"ampersands", Ampersands}};
    for (const Kind& kind : kinds) {
        double baseline = 0;
        for (std::size_t megabytes = 1; megabytes <= maxMegabytes; megabytes *= 2) {
            const std::string text = kind.make(megabytes << 20);
            const double msPerMegabyte = SecondsToPrepare(text) * 1000 / megabytes;
            if (baseline == 0) baseline = msPerMegabyte;
            std::printf(
                "{\"name\": \"%s\", \"megabytes\": %zu, \"ms_per_mb\": %.2f, "
                "\"baseline_ms_per_mb\": %.2f}\n",
                kind.name, megabytes, msPerMegabyte, baseline);
            std::fflush(stdout);
        }
    }
    return 0;
}

// The spelling check: opening the dictionaries, stepping through a 2 KB entry whose words
// are all known, and the first suggestion list for a misspelling.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "richtext/wprichtext.h"
#include "spell/acropspell.h"

namespace {

// A user dictionary of a hundred words, written once per run.
std::string UserDictionary() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() /
                   ("dayleaf-bench-" + std::to_string(::getpid()) + ".dct");
    std::filesystem::remove(p);
    TAcropSpell s;
    std::vector<std::string> words;
    for (int i = 0; i < 100; ++i) words.push_back("Zorbla" + std::to_string(i));
    s.CreateUserDictionary(p.string(), words);
    return p.string();
  }();
  return path;
}

// What the dialog's creation costs: the main and the user dictionary.
void BM_OpenDictionaries(benchmark::State& state) {
  const std::string user = UserDictionary();
  for (auto _ : state) {
    TAcropSpell s;
    if (!s.OpenDictionary(DAYLEAF_MAIN_DICTIONARY) || s.OpenUserDictionary(user) < 0)
      state.SkipWithError("cannot open the dictionaries");
    state.PauseTiming();
    s.CloseDictionaries();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenDictionaries)->Unit(benchmark::kMillisecond);

// What the dialog's closing costs: Hunspell frees its word list.
void BM_CloseDictionaries(benchmark::State& state) {
  const std::string user = UserDictionary();
  for (auto _ : state) {
    state.PauseTiming();
    TAcropSpell s;
    s.OpenDictionary(DAYLEAF_MAIN_DICTIONARY);
    s.OpenUserDictionary(user);
    state.ResumeTiming();
    s.CloseDictionaries();
  }
}
BENCHMARK(BM_CloseDictionaries)->Iterations(10)->Unit(benchmark::kMillisecond);

// About 2 KB (or the given size) of everyday diary prose, every word in the dictionary.
QByteArray KnownEntry(int bytes = 2100) {
  const QByteArray sentence =
      "Today we walked to the market in the morning, and the weather was cold but bright. "
      "I bought bread, apples and cheese; Peter's sister called about the party on Friday. "
      "In the evening I read a chapter of my book and wrote a letter to an old friend. ";
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
  while (rtf.size() < bytes) rtf += sentence;
  return rtf + "\\par}";
}

// What the dialog does until it finds nothing in question: step, check, step. The argument
// is the entry's size in KB.
void BM_CheckKnownEntry(benchmark::State& state) {
  TAcropSpell s;
  s.OpenDictionary(DAYLEAF_MAIN_DICTIONARY);
  s.OpenUserDictionary(UserDictionary());
  TWPRichText editor;
  editor.loadFromBytes(KnownEntry(static_cast<int>(state.range(0)) * 1050));
  int words = 0;
  for (auto _ : state) {
    editor.restartWordStepping();
    words = 0;
    for (QString w = editor.nextWord(); !w.isEmpty(); w = editor.nextWord()) {
      ++words;
      if (!s.CheckWord(w.toStdString())) state.SkipWithError("an unknown word");
    }
  }
  state.counters["words"] = words;
  state.counters["chars"] = static_cast<double>(editor.toPlainText().size());
}
BENCHMARK(BM_CheckKnownEntry)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

const char* const kMisspellings[] = {
    "recieve",
    "teh",
    "definately",
    "wich",
    "Teh",
    "accomodate",
    "mispeled",
    "xyzzyqw",
    "antidisestablishmentarianismm",        // 29 letters
    "qwertyuiopasdfghjklzxcvbnmqwertyuio",  // 35, the longest given suggestions
};

void BM_FirstSuggestions(benchmark::State& state) {
  TAcropSpell s;
  s.OpenDictionary(DAYLEAF_MAIN_DICTIONARY);
  const std::string word = kMisspellings[state.range(0)];
  state.SetLabel(word);
  for (auto _ : state) benchmark::DoNotOptimize(s.Suggest(word).size());
}
BENCHMARK(BM_FirstSuggestions)
    ->DenseRange(0, std::size(kMisspellings) - 1)
    ->Unit(benchmark::kMillisecond);

// The dialog's first list: the first suggestion call after the dictionaries opened.
void BM_FirstSuggestionsAfterOpening(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<TAcropSpell>();
    s->OpenDictionary(DAYLEAF_MAIN_DICTIONARY);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s->Suggest("recieve").size());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstSuggestionsAfterOpening)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(UserDictionary());
  return 0;
}

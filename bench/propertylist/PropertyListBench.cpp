// Reading one dictionary of n keys ("key-0" to "key-<n-1>", each with a short text), as a
// settings import or a preference file would hold it: the XML document (300,000 keys are about
// 16 MB) and the same dictionary in the binary form. The keys read a second should not fall as n
// grows.
//
//   BM_ReadXmlDictionary/n      decodePropertyList of the XML document
//   BM_ReadBinaryDictionary/n   decodePropertyList of the binary document
#include "platform/core/PropertyList.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

using platform::PropertyListFormat;

const std::string& document(int keys, PropertyListFormat format) {
    static std::map<std::pair<int, PropertyListFormat>, std::string> made;
    auto& text = made[{keys, format}];
    if (text.empty()) {
        platform::PropertyListDictionary dictionary;
        for (int index = 0; index < keys; ++index)
            dictionary.emplace("key-" + std::to_string(index), "value " + std::to_string(index));
        text = platform::encodePropertyList(dictionary, format);
    }
    return text;
}

void read(benchmark::State& state, PropertyListFormat format) {
    const int keys = static_cast<int>(state.range(0));
    const std::string& text = document(keys, format);
    for (auto _ : state) {
        const auto value = platform::decodePropertyList(text);
        if (value.asDictionary().size() != static_cast<std::size_t>(keys)) state.SkipWithError("keys were lost");
    }
    state.SetItemsProcessed(state.iterations() * keys); // keys a second
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ReadXmlDictionary(benchmark::State& state) { read(state, PropertyListFormat::xml); }
void BM_ReadBinaryDictionary(benchmark::State& state) { read(state, PropertyListFormat::binary); }

} // namespace

BENCHMARK(BM_ReadXmlDictionary)->Arg(75'000)->Arg(150'000)->Arg(300'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinaryDictionary)->Arg(75'000)->Arg(150'000)->Arg(300'000)->Unit(benchmark::kMillisecond);

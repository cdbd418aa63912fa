// pixmora-bench-metadata: how long reading an XMP packet of one description
// with N one-line properties takes (SourceMetadata, as a PNG's or a WebP's
// decoder hands the packet over). The caps are chosen from these numbers.

#include "metadata/SourceMetadata.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

std::string Packet(long count)
{
    std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n";
    for (long i = 0; i < count; ++i)
        packet += "<xmp:P" + std::to_string(i) + ">v</xmp:P" + std::to_string(i) + ">\n";
    return packet + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

void ReadXmp(benchmark::State& state)
{
    const std::string packet = Packet(state.range(0));
    for (auto _ : state)
    {
        SourceMetadata metadata(std::string(), packet);
        std::vector<LeftOutBlock> leftOut;
        benchmark::DoNotOptimize(metadata.BlocksForEncoder(10, 10, leftOut));
        state.counters["left_out"] = static_cast<double>(leftOut.size());
    }
    state.counters["bytes"] = static_cast<double>(packet.size());
}

BENCHMARK(ReadXmp)->Arg(500)->Arg(1000)->Arg(2500)->Arg(4900)->Arg(10000)->Arg(200000)->Unit(
    benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

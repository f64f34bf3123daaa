// Dumps a .evtx file for the comparison script: "--json" prints the dump lines,
// "--xml" prints each event's XML followed by a record separator (0x1E) and a line feed
// ("#ERROR <record> <message>" lines for damaged ones),
// and a last line "#COUNTS <good> <bad>".
#include <cstring>
#include <iostream>

#include "platform/evtx/EvtxFile.h"
#include "platform/evtx/EvtxReader.h"
#include "platform/evtx/LogDump.h"

using namespace platform::evtx;

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--json") != 0 && std::strcmp(argv[1], "--xml") != 0)) {
    std::cerr << "usage: evtx_dump_check --json|--xml FILE\n";
    return 2;
  }
  EvtxFile file;
  if (const auto err = file.Open(argv[2]); err != 0) {
    std::cerr << "cannot read " << argv[2] << ": " << err << "\n";
    return 1;
  }
  EvtxReader reader(file.Bytes());
  if (!reader.Valid()) {
    std::cerr << reader.Error() << "\n";
    return 1;
  }
  if (std::strcmp(argv[1], "--json") == 0) {
    const DumpCounts counts = DumpLog(reader, false, std::cout);
    std::cout << "#COUNTS " << counts.good << ' ' << counts.bad << '\n';
    return 0;
  }
  RecordRef r;
  std::string xml, error;
  std::uint64_t good = 0, bad = 0;
  while (reader.Next(r)) {
    const std::size_t mark = xml.size();
    if (reader.RenderXml(r, xml, &error)) {
      xml += "\x1e\n";
      ++good;
    } else {
      xml.resize(mark);
      xml += "#ERROR " + std::to_string(r.recordId) + ' ' + error + '\n';
      ++bad;
    }
    if (xml.size() > (1u << 20)) {
      std::cout.write(xml.data(), static_cast<std::streamsize>(xml.size()));
      xml.clear();
    }
  }
  std::cout.write(xml.data(), static_cast<std::streamsize>(xml.size()));
  for (const auto& p : reader.Problems()) std::cout << "#PROBLEM " << p.message << '\n';
  std::cout << "#COUNTS " << good << ' ' << bad + reader.Problems().size() << '\n';
  return 0;
}

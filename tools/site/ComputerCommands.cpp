// vardel-site computer: add and list the computers of the site.
#include "tools/site/Commands.h"
#include "tools/site/SiteComputers.h"

namespace vardel::site {

namespace {

// Options that are left out stay empty strings in the spec; AddComputer creates or updates the
// computer, and its error text becomes the failure message with status 1.
int Add(Invocation& call) {
  ComputerSpec spec;
  spec.name = call.args[0];
  spec.version = call.Option("--version");
  spec.productName = call.Option("--product");
  spec.build = call.Option("--build");
  spec.domain = call.Option("--domain");
  spec.address = call.Option("--address");
  std::string error;
  if (!AddComputer(spec, &error)) return Fail(call, error);
  return 0;
}

// Writes one tab-separated line per computer in the order ListComputers returns; a field with no
// value leaves two tabs side by side.
int List(Invocation& call) {
  for (const auto& computer : ListComputers())
    call.out << computer.name << "\t" << computer.version << "\t" << computer.productName << "\t" << computer.domain
             << "\t" << computer.address << "\n";
  return 0;
}

// add takes exactly one positional argument, the name, and list takes none.
constexpr Command kCommands[] = {
    {"add", "NAME [--version 5.2] [--product TEXT] [--build N] [--domain D] [--address IP]",
     "creates the computer (or updates it) with its Windows version and host.ini facts", "", 1, 1, Add},
    {"list", "", "one line per computer: name, version, product, domain, address (tab separated)", "", 0, 0, List},
};

constexpr Topic kTopic{"computer", "computers of the site", kCommands};

}  // namespace

const Topic& ComputerTopic() { return kTopic; }

}  // namespace vardel::site

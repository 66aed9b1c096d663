#pragma once
// The built-in show played with sound on ("y" answers its prompt), every refresh told to an
// observer that ends the run when it has seen enough, for the benchmarks of what a refresh costs.
#include <memory>
#include <string>

#include "app/common/builtin_show.h"
#include "host/session/run_program.h"
#include "host/session/typed_keys.h"
#include "platform/machine.h"
#include "program/program.h"

namespace retrace::bench {

inline void play_builtin_show(platform::AdapterKind kind, platform::MachineObserver& observer) {
  platform::Machine machine({kind, builtin_data_source()});
  std::string error;
  host::TypedKeyFeeder keys(*host::parse_typed_keys("y", error));
  keys.preload(machine);
  auto program = std::make_unique<Program>(machine);
  machine.set_observer(&observer);
  host::run_program(machine, *program);
  machine.set_observer(nullptr);
}

}  // namespace retrace::bench

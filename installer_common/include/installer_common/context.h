// What an installer program holds for the whole run: the database context
// (the shared block, the runtime, the bound library routines and the record
// variables, database/context.h) and the report of the run.
#pragma once

#include "database/context.h"
#include "installer_common/binding.h"
#include "installer_common/run_report.h"

namespace installer {

using vrtools::Int;
using vrtools::Str;

struct Context : database::Context {
  Context(vrtools::SharedBlock& shared, runtime::Runtime& run_time, const vrtools::Routines& routines)
      : database::Context(shared, run_time, routines) {}

  // The report of the run (run_report.h): the program's attached one once
  // it calls use_report, until then one that nobody prints.
  RunReport& report() { return *report_; }
  void use_report(RunReport& attached) { report_ = &attached; }

 private:
  RunReport unattached_report_{""};
  RunReport* report_ = &unattached_report_;
};

}  // namespace installer

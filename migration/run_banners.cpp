// The run banners of the migration log.

#include "migration/run_banners.h"

#include "log/log_texts.h"
#include "log/migration_log.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"

const char kDefaultLogPath[] = "c:\\Migration.log";

namespace {

const char kZebStartBanner[] = REGATE_LOG_START_BANNER("ZEBGATE");
const char kTolStartBanner[] = REGATE_LOG_START_BANNER("TOLGATE");

}  // namespace

void LogStartBanner() {
  // Only a family equal to "zebgate" in any letter case gets the zebgate banner. Every other
  // value, unknown ones included, gets the tolgate banner.
  const bool zebgate = EqualsIgnoreAsciiCase(GatewayFamily, "zebgate") &&
                       !EqualsIgnoreAsciiCase(GatewayFamily, "tolgate");
  LogAlways(zebgate ? kZebStartBanner : kTolStartBanner);
}

// Written with LogAlways, like the start banner, so it is logged whether or not debug mode is on.
void LogEndBanner() { LogAlways(kLogEndBanner); }

// PLACEHOLDER until the load-string module lands.
#include "conversion/load_string.h"
int16_t tolGateCheckMGbl = 1;
// Folds only ASCII A-Z; other bytes must match exactly. The loop stops at either string's NUL, so
// the last check fails unless both end together.
bool EqualsIgnoreAsciiCase(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  for (; *a && *b; ++a, ++b) if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}
char* LoadStringTokenizer::Next(const char*) { return nullptr; }
GatewayModuleKind ClassifyGatewayModule(const char*, const char*) { return GatewayModuleKind::OtherModule; }
GatewayOptions ReadGatewayOptions(LoadStringTokenizer&) { return {nullptr, nullptr}; }
const char* ChooseQueueName(const char*, int, const char*) { return "PASSTHROUGH"; }
int ClassifyHostValue(const char*) { return -1; }
// Writes an empty string to out, which must hold a byte, and reports false.
bool FormatGatewayLoadString(const char*, const char*, char* out) { out[0] = 0; return false; }

// The JSON value of regatectl: objects keep their members in the order they
// were set, so every document reads the same way each time it is written.

#ifndef REGATE_CTL_BASE_JSON_H_
#define REGATE_CTL_BASE_JSON_H_

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

#endif  // REGATE_CTL_BASE_JSON_H_

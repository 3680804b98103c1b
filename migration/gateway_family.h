// The gateway family this executable migrates: "zebgate" or "tolgate", fixed
// when the tool is built. Each executable links exactly one generated
// definition (see CMakeLists.txt), so the logic is compiled once and can be
// tested for both families.

#ifndef REGATE_MIGRATION_GATEWAY_FAMILY_H_
#define REGATE_MIGRATION_GATEWAY_FAMILY_H_

// The family name exactly as configured (letter case as given at build time).
extern const char GatewayFamily[];

#endif  // REGATE_MIGRATION_GATEWAY_FAMILY_H_

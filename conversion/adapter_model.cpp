// PLACEHOLDER until the agent conversion lands.

// PLACEHOLDER until the front end lands.

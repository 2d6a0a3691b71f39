// The test host (record builders, in-memory files, row collectors) lives here.

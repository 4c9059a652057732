// Placeholder so that a subsystem with no modules yet still forms a library.

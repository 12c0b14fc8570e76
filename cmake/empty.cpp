// Placeholder translation unit for an object library that has no sources yet.

// Keeps the object library non-empty.

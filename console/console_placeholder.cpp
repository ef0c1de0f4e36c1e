// Removed once the console sources arrive.

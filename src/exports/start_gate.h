// The start-up gate: an environment whose initialisation starts while the
// first one is running waits until that one has finished.
#pragma once

namespace bcrypt_native::exports {

// Counts the entry; every entry but the first busy-waits for the first to end.
void wait_for_first_initialisation() noexcept;
// The end of an initialisation; after the first, later entries pass at once.
void mark_initialised() noexcept;

}  // namespace bcrypt_native::exports

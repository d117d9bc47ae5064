# The Windows zip: later

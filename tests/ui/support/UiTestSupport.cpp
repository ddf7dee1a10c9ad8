// Shared helpers of the page tests live beside this file.

#pragma once

class SingleInstance;

// Points the store at `instance`'s hold of the data folder: the store asks it before each
// database is opened. `instance` outlives the store's use of it.
void holdStoreFolderWith(SingleInstance& instance);

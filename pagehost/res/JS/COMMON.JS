function Initialize() {}

// A processing module without "Process".

extern "C" {
int Configure(void **context, int, char **) {
  *context = nullptr;
  return 0;
}
void Release(void *) {}
}

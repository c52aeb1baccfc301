// A processing module with only "Process": it sets the first byte of the picture to 'P'.

#include "base/AVPicture.h"

extern "C" void Process(void *, lumo::TAVPicture *picture, int, int, int, int64_t) {
  picture->data[0][0] = 'P';
}

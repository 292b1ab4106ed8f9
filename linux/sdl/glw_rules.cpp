// The SDL layer's own rules over SDL's rectangles: the monitor of a rectangle and the
// placement of a window on it.
#include "linux/sdl/glw_local.h"

void GLW_PlaceWindow(int *x, int *y, int w, int h, const SDL_Rect *monitor) {
  GLW_PlaceWindowOn(x, y, w, h, monitor->x, monitor->y, monitor->w, monitor->h);
}

int GLW_NearestDisplay(const SDL_Rect *displays, int count, const SDL_Rect *rect) {
  int best = -1;
  long long bestArea = 0;
  for (int i = 0; i < count; i++) {
    SDL_Rect overlap;
    if (SDL_IntersectRect(&displays[i], rect, &overlap)) {
      long long area = (long long)overlap.w * overlap.h;
      if (area > bestArea) {
        bestArea = area;
        best = i;
      }
    }
  }
  if (best >= 0) {
    return best;
  }
  // Off every display: the one whose edge is closest to the rectangle's centre.
  long long cx = rect->x + rect->w / 2;
  long long cy = rect->y + rect->h / 2;
  long long bestDist = 0;
  for (int i = 0; i < count; i++) {
    const SDL_Rect &d = displays[i];
    long long dx = cx < d.x ? d.x - cx : (cx >= d.x + d.w ? cx - (d.x + d.w - 1) : 0);
    long long dy = cy < d.y ? d.y - cy : (cy >= d.y + d.h ? cy - (d.y + d.h - 1) : 0);
    long long dist = dx * dx + dy * dy;
    if (best < 0 || dist < bestDist) {
      best = i;
      bestDist = dist;
    }
  }
  return best;
}


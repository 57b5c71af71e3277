// Loading image files into graphs: one graph per file (a file no decoder
// takes is opened as a movie instead) and the divided load into a grid of
// graphs. The file and directory are recorded for the reload.
#pragma once

// Handle or -1. mirror 1 loads the picture mirrored left-right.
int LoadImageOrMovieToGraph(const char* fileName, int wantTexture, int mirror, int movieKind);
int LoadFileToGraphUnlocked(const char* fileName);
// The divided load's result (0) or -1.
int LoadImageToDivGraph(const char* fileName, int count, int xNum, int yNum, int xSize, int ySize,
                        int* handles, int wantTexture, int mirror);
int LoadFileToDivGraphUnlocked(const char* fileName, int count, int xNum, int yNum, int xSize,
                               int ySize, int* handles);

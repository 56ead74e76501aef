// Decoding and JPEG encoding of pictures. The page draws on a canvas
// (host/canvas_image_surface); tests hand in their own surface so the
// sizing rules run without one.
export interface LoadedPicture {
  width: number;
  height: number;
}

export interface ImageSurface<P extends LoadedPicture = LoadedPicture> {
  // Rejects when the data is not a picture the page can decode.
  load(dataUrl: string): Promise<P>;
  // Base64 JPEG data of the picture drawn at the size on white, or null when
  // the page has no drawing surface.
  jpeg(picture: P, width: number, height: number, quality: number): Promise<string | null>;
}

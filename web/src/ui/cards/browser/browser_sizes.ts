import type { Size } from '../../../core/model/types';

// A new browser card's size and the smallest it can be resized to.
export const BROWSER_SIZE: Size = { width: 640, height: 460 };
export const BROWSER_MIN_SIZE: Size = { width: 380, height: 300 };

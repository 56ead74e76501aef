import type { Size } from '../../../core/model/types';

// A new API card's size and the smallest it can be resized to.
export const API_SIZE: Size = { width: 640, height: 500 };
export const API_MIN_SIZE: Size = { width: 460, height: 360 };

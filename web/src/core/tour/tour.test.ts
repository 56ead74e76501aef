import { beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { balloonPlacement, spotlight, tourMarkSeen, tourSeen } = await import('./tour');

beforeEach(() => bridge.fake.reset());

describe('spotlight', () => {
  it('grows the element by 6 pixels on every side', () => {
    expect(spotlight({ left: 100, top: 50, width: 40, height: 20 })).toEqual({ left: 94, top: 44, width: 52, height: 32 });
  });

  it.each([
    ['no element', null],
    ['no width', { left: 10, top: 10, width: 0, height: 20 }],
    ['no height', { left: 10, top: 10, width: 20, height: 0 }],
  ])('lights nothing for %s', (_name, box) => {
    expect(spotlight(box)).toBeNull();
  });
});

describe('balloonPlacement', () => {
  // A 300 by 150 balloon in a 1280 by 800 window, unless the row says otherwise.
  it.each([
    ['right of the spotlight, at its top', { left: 100, top: 200, width: 50, height: 40 }, [1280, 800], { left: 164, top: 200 }],
    ['right, its top kept 12 pixels inside the window', { left: 100, top: 700, width: 50, height: 40 }, [1280, 800], { left: 164, top: 638 }],
    ['below when the right has no room', { left: 1100, top: 100, width: 150, height: 40 }, [1280, 800], { left: 968, top: 154 }],
    ['above near the bottom right corner', { left: 1100, top: 700, width: 150, height: 60 }, [1280, 800], { left: 968, top: 536 }],
    ['centred when neither fits', { left: 200, top: 100, width: 1000, height: 600 }, [1280, 800], { left: 490, top: 325 }],
    ['in a window narrower than the balloon the left margin wins', { left: 50, top: 10, width: 100, height: 20 }, [250, 800], { left: 12, top: 44 }],
    ['in a window smaller than the balloon, centred past its edges', { left: 50, top: 10, width: 100, height: 20 }, [200, 120], { left: -50, top: -15 }],
  ] as const)('%s', (_name, lit, [width, height], expected) => {
    expect(balloonPlacement(lit, 300, 150, width, height)).toEqual(expected);
  });

  it('clamps below to the window margin on the left', () => {
    expect(balloonPlacement({ left: -30, top: 10, width: 1290, height: 30 }, 300, 150, 1280, 800)).toEqual({ left: 12, top: 54 });
  });
});

describe('whether the tour was seen', () => {
  it.each<{ name: string; stored: Record<string, string>; backEnd: () => Promise<unknown>; seen: boolean; asked: boolean }>([
    { name: 'the page marker', stored: { 'kestrova.onboardingDone': '1' }, backEnd: async () => false, seen: true, asked: false },
    { name: "the back end's marker when the page has none", stored: {}, backEnd: async () => true, seen: true, asked: true },
    { name: 'neither marker', stored: {}, backEnd: async () => false, seen: false, asked: true },
    { name: 'a failed question counts as not seen', stored: {}, backEnd: async () => Promise.reject('falhou'), seen: false, asked: true },
  ])('$name', async ({ stored, backEnd, seen, asked }) => {
    bridge.fake.answer = backEnd;
    expect(await tourSeen(memoryStorage(stored))).toBe(seen);
    expect(bridge.fake.commands()).toEqual(asked ? ['onboarding_seen'] : []);
  });

  it('marking writes the page marker, then the back end one; a failure of either is ignored', async () => {
    const storage = memoryStorage();
    bridge.fake.answer = async () => Promise.reject('disco cheio');
    await tourMarkSeen(storage);
    expect(storage.entries()).toEqual({ 'kestrova.onboardingDone': '1' });
    expect(bridge.fake.commands()).toEqual(['onboarding_mark_seen']);
    const refusing = { ...memoryStorage(), setItem: () => { throw new Error('cheio'); } };
    await expect(tourMarkSeen(refusing)).resolves.toBeUndefined();
  });
});

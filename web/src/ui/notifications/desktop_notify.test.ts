import { describe, expect, it } from 'vitest';
import { permissionAsker, type NotificationFacility } from './desktop_notify';

function facility(permission: NotificationPermission, answers: (NotificationPermission | Error)[]) {
  const asked: number[] = [];
  const current: NotificationFacility = {
    permission,
    requestPermission: () => {
      asked.push(1);
      const answer = answers.shift() ?? 'denied';
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
  };
  return { current, asked };
}

describe('the notification permission', () => {
  it.each<[string, NotificationPermission, (NotificationPermission | Error)[], boolean, number]>([
    ['granted already', 'granted', [], true, 0],
    ['granted when asked', 'default', ['granted'], true, 1],
    ['refused when asked', 'default', ['denied'], false, 1],
    ['a failing request', 'default', [new Error('sem suporte')], false, 1],
  ])('%s', async (_name, permission, answers, expected, requests) => {
    const { current, asked } = facility(permission, answers);
    expect(await permissionAsker(() => current)()).toBe(expected);
    expect(asked).toHaveLength(requests);
  });

  it('keeps a grant and asks again after a refusal', async () => {
    const { current, asked } = facility('default', ['denied', 'granted']);
    const ask = permissionAsker(() => current);
    expect([await ask(), await ask(), await ask()]).toEqual([false, true, true]);
    expect(asked).toHaveLength(2);
  });

  it('counts a web view without notifications as not granted', async () => {
    expect(await permissionAsker(() => undefined)()).toBe(false);
  });
});

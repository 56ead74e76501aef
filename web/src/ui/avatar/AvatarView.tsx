// An instance's drawn character: body shape, eyes and colour, moved by its mood.
import { memo, type ReactNode } from 'react';
import { avatarFill, blinkDelayMs, type Mood } from '../../core/instance/avatar';
import type { Avatar } from '../../core/model/types';

const INK = '#11151a';

const PATHS: Record<string, string> = {
  losango:
    'M32 5c3 0 5 1.6 7.6 4.2l15.2 15.2c4.3 4.3 4.3 10.9 0 15.2L39.6 54.8c-4.3 4.3-10.9 4.3-15.2 0L9.2 39.6c-4.3-4.3-4.3-10.9 0-15.2L24.4 9.2C27 6.6 29 5 32 5z',
  nuvem: 'M19 53C10.5 53 5 47 5 39.5S10.5 26 17.5 26c1.2-9 8-15 16-15 8.6 0 14.6 5.8 15.8 13.6C56 25 60 31 60 38.5 60 46.5 54.5 53 46.5 53z',
  escudo:
    'M32 5l22 8.2c1.4.5 2.2 1.8 2.1 3.3C55.2 35 48.6 50.4 33.6 58.6a3.4 3.4 0 0 1-3.2 0C15.4 50.4 8.8 35 7.9 16.5c-.1-1.5.7-2.8 2.1-3.3z',
  folha: 'M10 56c-3 0-4-1-4-4C6 24 24 7 52 7c3 0 4 1 4 4 0 28-17 45-46 45z',
  gota: 'M32 59C20.5 46.5 8 37 8 24.5 8 12 18.8 5 32 5s24 7 24 19.5C56 37 43.5 46.5 32 59z',
};

const ANCHORS: Record<string, [number, number, number]> = {
  pilula: [32, 33, 9],
  losango: [32, 32, 8],
  nuvem: [33, 37, 9],
  escudo: [32, 27, 8.5],
  folha: [31, 32, 7.5],
  trevo: [32, 32, 8.5],
  estrela: [32, 36, 6.5],
  gota: [32, 25, 8.5],
};

function starPoints(): string {
  return Array.from({ length: 10 }, (_, i) => {
    const angle = -Math.PI / 2 + (i * Math.PI) / 5;
    const radius = i % 2 === 0 ? 28 : 17;
    return `${(32 + radius * Math.cos(angle)).toFixed(1)},${(35 + radius * Math.sin(angle)).toFixed(1)}`;
  }).join(' ');
}

function Body({ shape }: { shape: string }) {
  if (PATHS[shape]) return <path d={PATHS[shape]} />;
  if (shape === 'trevo')
    return (
      <>
        {[
          [22, 22],
          [42, 22],
          [22, 42],
          [42, 42],
        ].map(([cx, cy]) => (
          <circle key={`${cx}-${cy}`} cx={cx} cy={cy} r={14} />
        ))}
        <rect x={18} y={18} width={28} height={28} />
      </>
    );
  if (shape === 'estrela') return <polygon points={starPoints()} />;
  return <rect x={5} y={15} width={54} height={36} rx={18} />;
}

function Eye({ eyes, gap }: { eyes: string; gap: number }): ReactNode {
  switch (eyes) {
    case 'pontos':
      return <circle r={4} fill={INK} />;
    case 'tracos':
      return <rect x={-4.5} y={-1.9} width={9} height={3.8} rx={1.9} fill={INK} />;
    case 'ciclope':
      return (
        <>
          <circle r={6.8} fill={INK} />
          <circle cx={1.8} cy={-1.9} r={1.9} fill="#fff" />
        </>
      );
    case 'visor':
      return (
        <>
          <rect x={-(gap + 5)} y={-3.6} width={2 * (gap + 5)} height={7.2} rx={3.6} fill={INK} />
          <rect className="avatar-glint" x={-(gap + 1)} y={-1.4} width={5} height={2.8} rx={1.4} fill="#fff" opacity={0.85} />
        </>
      );
    default:
      return <path d="M-4.5 2L0 -2.6L4.5 2" fill="none" stroke={INK} strokeWidth={3.2} strokeLinecap="round" strokeLinejoin="round" />;
  }
}

function Eyes({ eyes, gap, mood }: { eyes: string; gap: number; mood: Mood }) {
  const single = eyes === 'ciclope' || eyes === 'visor';
  const offsets = single && mood !== 'question' && mood !== 'error' ? [0] : [-gap, gap];
  if (mood === 'question')
    return offsets.map((x) => (
      <text key={x} x={x} y={4.2} textAnchor="middle" fontSize={14} fontWeight={800} fontFamily="system-ui, sans-serif" fill={INK}>
        ?
      </text>
    ));
  if (mood === 'error')
    return offsets.map((x) => (
      <path key={x} d={`M${x - 3.2} -3.2L${x + 3.2} 3.2M${x + 3.2} -3.2L${x - 3.2} 3.2`} stroke={INK} strokeWidth={2.6} strokeLinecap="round" />
    ));
  return (
    <g className="avatar-blink">
      {offsets.map((x) => (
        <g key={x} transform={`translate(${x} 0)`}>
          <Eye eyes={eyes} gap={gap} />
        </g>
      ))}
    </g>
  );
}

interface Props {
  avatar: Avatar;
  tool?: string;
  mood?: Mood;
  size?: number;
  title?: string;
}

export const AvatarView = memo(function AvatarView({ avatar, tool, mood = 'idle', size = 28, title }: Props) {
  const fill = avatarFill(avatar.color, tool);
  const [x, y, gap] = ANCHORS[avatar.shape] ?? ANCHORS.pilula;
  return (
    <svg
      className={`agent-avatar ${mood}`}
      viewBox="0 0 64 64"
      width={size}
      height={size}
      role={title ? 'img' : undefined}
      aria-label={title}
      aria-hidden={title ? undefined : true}
      style={{ ['--blink-delay' as string]: `${blinkDelayMs(avatar)}ms` }}
    >
      {title && <title>{title}</title>}
      <g className="avatar-body" fill={fill} stroke={fill} strokeWidth={2} strokeLinejoin="round">
        <Body shape={avatar.shape} />
      </g>
      <g transform={`translate(${x} ${y})`}>
        <Eyes eyes={avatar.eyes} gap={gap} mood={mood} />
      </g>
    </svg>
  );
});

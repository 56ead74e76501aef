// The workspace model: what the interface persists as one WorkspaceSnapshot.
// Field names are those of the workspaces file, its history copies and exports.
import type { DatabaseEngine, LinkMode, NoteColor, Role } from '../constants';

export type Theme = 'light' | 'dim' | 'dark';
export type Accent = 'lime' | 'blue' | 'violet' | 'pink' | 'orange' | 'teal';

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface NotificationSettings {
  done: boolean;
  question: boolean;
  error: boolean;
}

export interface CliAccount {
  id: string;
  tool: 'claude' | 'codex';
  name: string;
  configDir: string;
}

export interface Avatar {
  shape: string;
  eyes: string;
  color: string;
}

export interface InstanceData {
  name: string;
  tool: string;
  shell?: string;
  role: Role | string;
  instructions: string;
  startupCommand?: string;
  bypassPermissions?: boolean;
  leanReads?: boolean;
  worktree?: boolean;
  offerPr?: boolean;
  freshPerTask?: boolean;
  model?: string;
  effort?: string;
  cwd: string;
  account?: string;
  avatar?: Avatar;
  coordinated?: boolean;
  [extra: string]: unknown;
}

export interface InstanceNode {
  id: string;
  type: 'terminal';
  dragHandle: '.terminal-drag';
  position: Point;
  style?: Size;
  data: InstanceData;
  // The canvas component's own bookkeeping travels here unchanged.
  [extra: string]: unknown;
}

export interface LinkData {
  mode?: LinkMode;
  enabled?: boolean;
  instructions: string;
  context: string;
  maxRounds: number;
}

export interface LinkEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string;
  targetHandle?: string;
  type: 'link';
  data: LinkData;
  label: string;
  animated: boolean;
  [extra: string]: unknown;
}

export interface CardAnchor {
  card?: string;
  node?: string;
}

export interface SubAgentSetting {
  enabled: boolean;
  tool: string;
  model: string;
  effort: string;
}

// Fields every card of the ten lists has.
export interface CardBase {
  id: string;
  position: Point;
  links: string[];
  anchors?: Record<string, CardAnchor>;
  size?: Size;
  [extra: string]: unknown;
}

export interface FolderCard extends CardBase {
  path: string;
  description: string;
  subAgent?: SubAgentSetting;
}

export interface DatabaseCard extends CardBase {
  engine?: DatabaseEngine;
  alias: string;
  host: string;
  port: number;
  database: string;
  user: string;
  password: string;
  write: boolean;
  production: boolean;
  description: string;
  subAgent?: SubAgentSetting;
}

export interface BrowserCard extends CardBase {
  name: string;
  url: string;
  description: string;
}

export interface NoteCard extends CardBase {
  title: string;
  body: string;
  color?: NoteColor;
}

export interface ChatImage {
  name: string;
  mediaType: string;
  data: string;
}

export interface ChatMessage {
  id: string;
  time: number;
  // "user", "system" or the id of the answering instance.
  from: string;
  name: string;
  text: string;
  images?: ChatImage[];
  steps?: string[];
  // Present only when more steps ran than were kept.
  stepCount?: number;
  error?: boolean;
}

export interface ChatCard extends CardBase {
  name: string;
  messages: ChatMessage[];
}

export interface ApiCard extends CardBase {
  name: string;
  baseUrl: string;
  description: string;
  headers: unknown[];
  auth: { kind: string; token: string; user: string; password: string; header: string };
  write: boolean;
  production: boolean;
  requests: unknown[];
}

export interface LogCard extends CardBase {
  source: 'command' | 'file';
  name: string;
  path: string;
  command: string;
  cwd: string;
  errors: string;
  notify: boolean;
  description: string;
}

export interface ScheduleCard extends CardBase {
  name: string;
  prompt: string;
  kind: 'interval' | 'daily' | 'weekly';
  every: number;
  time: string;
  days: number[];
  enabled: boolean;
  perDay: number;
  failures: number;
  history: unknown[];
  // The saved request of an API card sent with the prompt.
  api?: { card: string; request: string };
  // The next planned run (ms since the Unix epoch); none while off or not ready.
  next?: number;
  // The local day key and the runs started on it, for the daily limit.
  today?: { day: string; runs: number };
}

export interface DockerCard extends CardBase {
  name: string;
  compose: string;
  image: string;
  description: string;
  cwd: string;
  write: boolean;
}

export interface CodeCard extends CardBase {
  name: string;
  description: string;
  path: string;
}

export interface MemoryCard {
  position: Point;
  workspace: string;
  project: string;
  links: Record<string, 'read' | 'write'>;
  anchors?: Record<string, CardAnchor>;
  subAgent?: SubAgentSetting;
  [extra: string]: unknown;
}

export interface BoardAccess {
  links: string[];
  record?: string[];
}

export interface GitSettings {
  enabled: boolean;
  ide?: string;
  repoIdes?: Record<string, string>;
  aiTool?: string;
  aiModels?: Record<string, string>;
  aiPush?: boolean;
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface CardLists {
  folders?: FolderCard[];
  databases?: DatabaseCard[];
  browsers?: BrowserCard[];
  notes?: NoteCard[];
  chats?: ChatCard[];
  apis?: ApiCard[];
  logs?: LogCard[];
  schedules?: ScheduleCard[];
  dockers?: DockerCard[];
  codes?: CodeCard[];
}

export type CardListName = keyof CardLists;

export interface Workspace extends CardLists {
  id: string;
  name: string;
  cwd: string;
  instructions: string;
  nodes: InstanceNode[];
  edges: LinkEdge[];
  viewport?: Viewport;
  // Ids of the instances and cards (the memory card's as "memory") brought
  // forward on the canvas, bottom to top: they lie over all the others.
  stack?: string[];
  git?: GitSettings;
  memory?: MemoryCard;
  board?: BoardAccess;
  [extra: string]: unknown;
}

export interface WorkspaceSnapshot {
  version: 1;
  workspaces: Workspace[];
  global: string;
  active?: string;
  theme?: Theme;
  accent?: Accent;
  showFlowReport?: boolean;
  compactTools?: boolean;
  notifications?: NotificationSettings;
  accounts?: CliAccount[];
  // When each value was last changed, by its path (edit_times): only in
  // what is stored, never in the page's state.
  edited?: Record<string, number>;
}

// One usage window of a command-line account: its short label, a bar filled to
// the used share and the rounded percentage.
import type { UsageWindow } from '../../core/commands/accounts';
import { meterLevel, shortWindowLabel } from '../../core/composer/instance_panels';

export function UsageMeter({ window }: { window: UsageWindow }) {
  const percent = Math.round(window.usedPercent);
  return (
    <div className="meter" title={`${window.label}: ${percent}% usado`}>
      <span className="meter-label">{shortWindowLabel(window.label)}</span>
      <span className="meter-bar">
        <span className={meterLevel(window.usedPercent)} style={{ width: `${Math.min(100, Math.max(0, window.usedPercent))}%` }} />
      </span>
      <span className="meter-value">{percent}%</span>
    </div>
  );
}

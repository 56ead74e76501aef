// A folder path that a line may break only after a separator: each name keeps
// together, hyphens and all.
import { Fragment } from 'react';

export function PathText({ path }: { path: string }) {
  const parts = path.split(/(?<=[/\\])/);
  return (
    <>
      {parts.map((part, index) => (
        <Fragment key={index}>
          {index > 0 && <wbr />}
          <span className="path-part">{part}</span>
        </Fragment>
      ))}
    </>
  );
}

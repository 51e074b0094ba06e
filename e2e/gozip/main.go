// Writes a ZIP of the files under a folder to standard output with Go's
// archive/zip. Standard output is a pipe, so the writer streams: every entry
// has flag bit 3 and a data descriptor behind its data. -store keeps the
// data uncompressed (a streamed stored entry).
package main

import (
	"archive/zip"
	"flag"
	"io"
	"os"
	"path/filepath"
	"sort"
)

func main() {
	store := flag.Bool("store", false, "store instead of deflate")
	flag.Parse()
	root := flag.Arg(0)
	var names []string
	filepath.Walk(root, func(path string, info os.FileInfo, err error) error {
		if err == nil && !info.IsDir() {
			rel, _ := filepath.Rel(root, path)
			names = append(names, filepath.ToSlash(rel))
		}
		return err
	})
	sort.Strings(names)
	w := zip.NewWriter(os.Stdout)
	for _, name := range names {
		method := zip.Deflate
		if *store {
			method = zip.Store
		}
		out, err := w.CreateHeader(&zip.FileHeader{Name: name, Method: method})
		if err != nil {
			os.Exit(1)
		}
		in, err := os.Open(filepath.Join(root, filepath.FromSlash(name)))
		if err != nil {
			os.Exit(1)
		}
		io.Copy(out, in)
		in.Close()
	}
	if w.Close() != nil {
		os.Exit(1)
	}
}
